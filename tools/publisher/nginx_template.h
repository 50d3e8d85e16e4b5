#pragma once
// service/nginx.conf.in, compiled in so that a site's configuration comes
// from the same template that service/start fills.
namespace publisher {
extern const char* const kNginxTemplate;
}
