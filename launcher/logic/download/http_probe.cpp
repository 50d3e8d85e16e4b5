/*
 * Asks a server about a file with HEAD requests, so that no body has to be fetched. Both probes
 * build their request through HeadRequest and put the outcome into words through Describe; they
 * differ in what they read from the answer. They share no state and can be called in either order.
 */
#include "launcher/logic/download/http_probe.h"

#include "launcher/logic/download/download_values.h"
#include "launcher/logic/download/resume_record.h"

namespace logic {

namespace {

net::HttpRequest HeadRequest(const std::string& url, const std::atomic<bool>* cancel) {
  net::HttpRequest request;
  request.url = url;
  request.method = "HEAD";
  // Only the pointer is stored, so the flag must outlive the request.
  request.cancel = cancel;
  return request;
}

std::string Describe(const net::HttpResponse& response) {
  std::string text(net::FailureName(response.failure));
  if (response.status != 0) text += ", status " + std::to_string(response.status);
  if (!response.detail.empty()) text += " (" + response.detail + ")";
  return text;
}

}  // namespace

RangeSupport CheckDownloadResume(net::HttpClient& client, const std::string& url,
                                 const std::atomic<bool>* cancel, std::string* detail) {
  net::HttpRequest request = HeadRequest(url, cancel);
  request.headers.push_back("Range: bytes=0-1");
  const net::HttpResponse response = client.Head(request);
  if (detail != nullptr) *detail = Describe(response);
  if (!response.Ok()) return RangeSupport::NoAnswer;
  // A server in trouble says nothing about the file: ask again later. Any
  // other answer (a missing file included) is the server's word.
  if (response.status >= 500) return RangeSupport::NoAnswer;
  // Judged by headers alone: a 404 that carries "Accept-Ranges: bytes" counts as Served, so Served
  // does not prove that the file exists.
  return AnswerServesRanges(response.status, response.Header("Accept-Ranges")) ? RangeSupport::Served
                                                                              : RangeSupport::NotServed;
}

std::optional<int64_t> Head(net::HttpClient& client, const std::string& url, const std::atomic<bool>* cancel,
                            std::string* detail, std::string* validator) {
  const net::HttpResponse response = client.Head(HeadRequest(url, cancel));
  // Both outputs are filled before the checks below, so they are set even when no length is
  // returned; a validator is meaningful only together with a length.
  if (validator != nullptr) *validator = ChooseValidator(response.Header("ETag"), response.Header("Last-Modified"));
  if (detail != nullptr) *detail = Describe(response);
  if (!response.Ok() || !response.Is2xx()) return std::nullopt;
  const std::optional<int64_t> length = response.ContentLength();
  if (!length || *length < 0) return std::nullopt;
  return length;
}

}  // namespace logic
