#pragma once
// A COM object released when it goes out of scope, and COM started once for
// the calling thread.
#include <objbase.h>

namespace ui::win {

template <typename T>
struct Com {
  T* p = nullptr;
  Com() = default;
  Com(const Com&) = delete;
  Com& operator=(const Com&) = delete;
  ~Com() {
    if (p != nullptr) p->Release();
  }
};

// Any thread may decode pictures: COM is started for it once and kept.
// Fails only when COM cannot be started at all.
inline HRESULT StartComForThread() {
  thread_local const HRESULT com = ::CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  return FAILED(com) && com != RPC_E_CHANGED_MODE ? com : S_OK;
}

}  // namespace ui::win
