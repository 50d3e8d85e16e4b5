/*
 * Measures a picture through WIC: the bytes are wrapped in a memory stream, WIC picks a decoder
 * for them, and the size is read from the first frame. Each call runs only while the HRESULT
 * before it is a success; the first failure goes through one helper that fills `error` and returns
 * nothing.
 */
#include "platform/ui/picture_size.h"

#include <windows.h>
#include <wincodec.h>

#include "platform/ui/com_win.h"

namespace ui {

namespace {

using win::Com;

std::optional<std::pair<int, int>> Fail(std::string* error, const char* step, HRESULT result) {
  // The code is printed as unsigned decimal: E_FAIL (0x80004005) reads 2147500037.
  if (error != nullptr) *error = std::string(step) + " failed (" + std::to_string(static_cast<unsigned long>(result)) + ")";
  return std::nullopt;
}

}  // namespace

std::optional<std::pair<int, int>> DecodedPictureSize(const std::string& bytes, std::string* error) {
  // COM has to be started on the calling thread before CoCreateInstance can work.
  if (const HRESULT com = win::StartComForThread(); FAILED(com)) return Fail(error, "CoInitializeEx", com);
  Com<IWICImagingFactory> factory;
  HRESULT result = ::CoCreateInstance(CLSID_WICImagingFactory, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                                      reinterpret_cast<void**>(&factory.p));
  if (FAILED(result)) return Fail(error, "the picture decoder", result);
  Com<IWICStream> stream;
  result = factory.p->CreateStream(&stream.p);
  if (SUCCEEDED(result)) {
    // The stream reads the caller's buffer in place, so `bytes` must outlive it; the cast is there
    // because the call takes a non-const pointer.
    result = stream.p->InitializeFromMemory(reinterpret_cast<BYTE*>(const_cast<char*>(bytes.data())),
                                            static_cast<DWORD>(bytes.size()));
  }
  if (FAILED(result)) return Fail(error, "reading the picture", result);
  Com<IWICBitmapDecoder> decoder;
  result = factory.p->CreateDecoderFromStream(stream.p, nullptr, WICDecodeMetadataCacheOnDemand, &decoder.p);
  if (FAILED(result)) return Fail(error, "no known picture format: decoding", result);
  Com<IWICBitmapFrameDecode> frame;
  // For an animated GIF this is the first frame alone.
  result = decoder.p->GetFrame(0, &frame.p);
  UINT width = 0, height = 0;
  if (SUCCEEDED(result)) result = frame.p->GetSize(&width, &height);
  if (FAILED(result)) return Fail(error, "decoding the picture", result);
  return std::pair<int, int>{static_cast<int>(width), static_cast<int>(height)};
}

}  // namespace ui
