#pragma once
// The launcher's one blocking service request: sends a request over TLS and
// returns the answer body as a wide string, or a text beginning "Error: ".
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/net/url.h"
#include "platform/rtl/strings.h"

namespace logic {

// Where a request goes, taken apart from its URL.
using HttpTarget = net::UrlTarget;

// Takes a service URL apart. The scheme before "://" is not used (every
// request is TLS); a port written after the host ("host:8443") is honoured.
// On failure returns nullopt and sets `error` to the request's error text.
std::optional<HttpTarget> SplitRequestUrl(std::u16string_view url, UnicodeString& error);

// The largest answer taken; service answers are a few kilobytes, so a
// larger one is a fault, not data ("Error: Receive data failed").
inline constexpr size_t kMaxServiceAnswerBytes = 4 * 1024 * 1024;

// Blocks until the whole answer is in or a step fails. `verb` is normally
// "GET"; a non-empty `body` is sent, converted to ANSI, as the request's data.
// Every failure is one of the fixed "Error: ..." texts, and so is an answer
// whose HTTP status is not 2xx ("Error: HTTP status 404").
// With `cause`, a failure also sets it to what the fixed texts leave out: the
// address asked and, where the transfer tells it, the underlying reason
// ("https://host/api/x: Could not connect to server"); a success clears it.
UnicodeString HttpGetText(const UnicodeString& url, const UnicodeString& verb, const UnicodeString& body,
                          std::string* cause = nullptr);

// A GET of `url` whose answer is wanted byte for byte (a signed answer, its
// signature): the same failures as HttpGetText, returned as its texts; on
// success the text is empty and `*bytes` holds the answer as it came.
UnicodeString HttpGetBytes(const UnicodeString& url, std::string* bytes, std::string* cause = nullptr);

}  // namespace logic
