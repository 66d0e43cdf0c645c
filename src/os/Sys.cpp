/*
 * Holds the call table that starts out with the real functions, and the ADSI probe, which needs
 * COM initialised on the calling thread.
 */
#include "os/Sys.h"

#include <activeds.h>
#include <oleauto.h>

namespace os {

Syscalls sys;

// A fresh Syscalls takes its entries from the default member initialisers.
void ResetSyscalls() { sys = Syscalls{}; }

}  // namespace os

extern "C" BOOL WINAPI DirectoryProbe(const wchar_t* path, const wchar_t* property) {
  IADs* object = nullptr;
  HRESULT hr = ADsGetObject(path, IID_IADs, reinterpret_cast<void**>(&object));
  if (FAILED(hr) || object == nullptr) return FALSE;
  VARIANT value;
  // VariantClear runs even when Get fails, so the variant must be valid beforehand.
  VariantInit(&value);
  BSTR name = SysAllocString(property);
  hr = object->Get(name, &value);
  SysFreeString(name);
  object->Release();
  VariantClear(&value);
  return SUCCEEDED(hr);
}
