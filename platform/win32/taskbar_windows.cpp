/*
 * Finds the window titled "KVX" and sets the progress state of its task bar button through a COM
 * object that each call creates and releases. Without that window, or when a COM step fails, the
 * call changes nothing and reports nothing.
 */
#include "platform/win32/taskbar_windows.h"

#ifdef _WIN32
#include <objbase.h>
#include <shobjidl.h>
#include <windows.h>

namespace kvx::win32 {

namespace {
constexpr ULONGLONG kSteps = 1000;
}  // namespace

void WindowsTaskbar::show(const TaskbarProgress& progress) {
  HWND window = FindWindowW(nullptr, L"KVX");
  if (!window) return;
  const HRESULT init = CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  ITaskbarList3* list = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                 IID_ITaskbarList3, reinterpret_cast<void**>(&list))) &&
      SUCCEEDED(list->HrInit())) {
    switch (progress.mode) {
      case TaskbarProgress::Mode::None:
        list->SetProgressState(window, TBPF_NOPROGRESS);
        break;
      case TaskbarProgress::Mode::Indeterminate:
        list->SetProgressState(window, TBPF_INDETERMINATE);
        break;
      case TaskbarProgress::Mode::Fraction:
        list->SetProgressState(window, TBPF_NORMAL);
        // The task bar takes whole numbers: 0.256 becomes 256 of 1000.
        list->SetProgressValue(window, static_cast<ULONGLONG>(progress.fraction * kSteps), kSteps);
        break;
    }
  }
  if (list) list->Release();
  // S_FALSE counts as success and needs its CoUninitialize too; a failed call must not get one.
  if (SUCCEEDED(init)) CoUninitialize();
}

}  // namespace kvx::win32
#endif
