// The promotional picture panel: the picture named by the version
// information, and the page its click opens.
#include <string>

#include "launcher/window/core/downloaddemo.h"
#include "launcher/window/core/text_services.h"
#include "launcher/logic/ui/png_header.h"
#include "launcher/window/remote/open_address.h"
#include "platform/net/http_client.h"
#include "platform/ui/backend.h"

namespace {

// More than any promotional picture needs; a larger answer is no picture.
constexpr size_t kMaxPictureBytes = 16u << 20;

// Failures before any answer arrived: the address could not be opened.
bool NotOpened(net::HttpFailure failure) {
  switch (failure) {
    case net::HttpFailure::InvalidUrl:
    case net::HttpFailure::InitFailed:
    case net::HttpFailure::OptionRefused:
    case net::HttpFailure::ConnectTimedOut:
    case net::HttpFailure::SendTimedOut:
    case net::HttpFailure::SendFailed:
    case net::HttpFailure::Cancelled:
      return true;
    default:
      return false;
  }
}

}  // namespace

void TForm2::LoadPromoImage(const std::string& url) {
  // A headless launcher shows no pictures: it neither fetches this one nor
  // reports on every reading of the version information that it failed.
  if (ui::CurrentBackend().IsHeadless()) return;
  net::HttpRequest request;
  request.url = rtl::Utf16ToUtf8(logic::Widen(url));
  request.userAgent = "Mozilla/5.0";
  // The download blocks the window: bounded waits, so a silent server cannot
  // freeze it for good.
  request.connectTimeoutMs = 10000;
  request.idleTimeoutMs = 10000;
  net::HttpResponse response;
  if (request.url.empty()) {
    response.failure = net::HttpFailure::InvalidUrl;
  } else {
    response = net::DefaultHttpClient().GetToMemory(request, kMaxPictureBytes);
  }
  if (NotOpened(response.failure)) {
    WriteErrorLog("promotional picture " + url + ": " + std::string(net::FailureName(response.failure)));
    ShowErrorBox(logic::Narrow(u"无法打开图片地址"));
    return;
  }
  // Only a PNG of a sensible size reaches the picture loader; anything else
  // (an error page, another format) is a failed load, which keeps the
  // picture shown before.
  try {
    if (!response.Ok()) throw std::runtime_error(std::string(net::FailureName(response.failure)));
    if (const std::string problem = logic::PromoPictureProblem(response.body); !problem.empty()) {
      throw std::runtime_error(problem);
    }
    ImageURL.Bitmap.LoadFromMemory(response.body);
  } catch (const std::exception& e) {
    WriteErrorLog("promotional picture " + url + ": " + e.what());
    ShowErrorBox(logic::Narrow(u"图片加载失败"));
  }
}

void TForm2::ImageURLClick() {
  if (launcherWebUrl.empty()) return;
  OpenServiceAddress(launcherWebUrl);
}
