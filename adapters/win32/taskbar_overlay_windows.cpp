#include "adapters/win32/taskbar_overlay_windows.h"

#ifdef _WIN32
#include "base/windows_api.h"
// COM and the taskbar's interfaces, after windows.h.
#include <objbase.h>
#include <shobjidl.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

#include "adapters/win32/wide_text.h"
#include "platform/platform.h"

namespace kvx::win32 {

// How often the overlay's thread looks for a new window while a count shows.
constexpr std::chrono::milliseconds kWindowCheck{500};

// What the overlay's thread is to show. Not in the unnamed namespace: State holds one.
struct Overlay {
  std::uint64_t count = 0;
  int size = 0;
  std::vector<std::uint32_t> argb;  // size x size, empty without a picture
};

namespace {

// The badge's square of the picture, clipped to the image.
Overlay cut(std::uint64_t count, const BadgePicture& picture) {
  Overlay overlay{count, 0, {}};
  const Image* image = picture.image;
  if (!image || picture.size <= 0) return overlay;
  const int width = image->width();
  const int height = image->height();
  const std::vector<std::uint32_t> pixels = image->argb();
  if (width <= 0 || height <= 0 || pixels.size() != static_cast<std::size_t>(width) * height)
    return overlay;
  overlay.size = picture.size;
  overlay.argb.assign(static_cast<std::size_t>(picture.size) * picture.size, 0);
  for (int y = 0; y < picture.size; ++y)
    for (int x = 0; x < picture.size; ++x) {
      const int sx = picture.x + x;
      const int sy = picture.y + y;
      if (sx >= 0 && sy >= 0 && sx < width && sy < height)
        overlay.argb[static_cast<std::size_t>(y) * picture.size + x] =
            pixels[static_cast<std::size_t>(sy) * width + sx];
    }
  return overlay;
}

}  // namespace

void* iconFromArgb(int width, int height, const std::vector<std::uint32_t>& argb) {
  if (width <= 0 || height <= 0 || argb.size() != static_cast<std::size_t>(width) * height)
    return nullptr;
  BITMAPINFO info{};
  info.bmiHeader.biSize = sizeof info.bmiHeader;
  info.bmiHeader.biWidth = width;
  info.bmiHeader.biHeight = -height;  // top row first
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  void* bits = nullptr;
  HDC screen = GetDC(nullptr);
  HBITMAP colour = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  ReleaseDC(nullptr, screen);
  if (!colour || !bits) {
    if (colour) DeleteObject(colour);
    return nullptr;
  }
  // 0xAARRGGBB in memory order is BGRA, which a 32-bit DIB holds; its alpha is the icon's.
  std::memcpy(bits, argb.data(), argb.size() * sizeof argb[0]);
  HBITMAP mask = CreateBitmap(width, height, 1, 1, nullptr);
  ICONINFO icon{};
  icon.fIcon = TRUE;
  icon.hbmMask = mask;
  icon.hbmColor = colour;
  HICON made = mask ? CreateIconIndirect(&icon) : nullptr;
  if (mask) DeleteObject(mask);
  DeleteObject(colour);
  return made;
}

struct TaskbarOverlay::State {
  std::mutex mutex;
  std::condition_variable wake;
  std::optional<Overlay> pending;
  bool resend = false;  // the window has a new button, which shows no count yet
  bool stopping = false;
  Setter setter;
  std::wstring title;

  // True when the task bar took it.
  bool put(HWND window, const Overlay& overlay) {
    HICON icon = overlay.count > 0
                     ? static_cast<HICON>(iconFromArgb(overlay.size, overlay.size, overlay.argb))
                     : nullptr;
    const std::wstring description =
        overlay.count > 0 ? std::to_wstring(overlay.count) + L" notifications" : L"";
    const bool took = setter(window, icon, description);
    if (icon) DestroyIcon(icon);  // the task bar keeps a copy of its own
    return took;
  }

  // The overlay's thread: the latest count wins.
  void run() {
    ITaskbarList3* list = nullptr;
    bool entered = false;
    if (!setter) {
      entered = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
      if (FAILED(CoCreateInstance(CLSID_TaskbarList, nullptr, CLSCTX_INPROC_SERVER,
                                  IID_ITaskbarList3, reinterpret_cast<void**>(&list))))
        list = nullptr;
      if (list && FAILED(list->HrInit())) {
        list->Release();
        list = nullptr;
      }
      if (list)
        setter = [list](void* window, void* icon, const std::wstring& description) {
          return SUCCEEDED(
              list->SetOverlayIcon(static_cast<HWND>(window), static_cast<HICON>(icon),
                                   description.empty() ? nullptr : description.c_str()));
        };
    }
    std::unique_lock lock(mutex);
    Overlay shown;           // the latest count given
    HWND shownOn = nullptr;  // the window whose button took it
    for (;;) {
      // While a count shows, a new window of that title (the frame toggle's) gets it too:
      // its button starts without one. So does a button the task bar did not take it on.
      const bool showing = shown.count > 0 && setter;
      if (showing)
        wake.wait_for(lock, kWindowCheck, [this] { return stopping || pending || resend; });
      else
        wake.wait(lock, [this] { return stopping || pending || resend; });
      if (stopping) break;
      if (pending) {
        shown = std::move(*pending);
        pending.reset();
        shownOn = nullptr;
      }
      if (resend) shownOn = nullptr;
      resend = false;
      if (!setter) continue;
      lock.unlock();
      HWND window = FindWindowW(nullptr, title.c_str());
      if (window && window != shownOn && put(window, shown)) shownOn = window;
      lock.lock();
    }
    lock.unlock();
    if (list) list->Release();
    if (entered) CoUninitialize();
  }
};

TaskbarOverlay::TaskbarOverlay(Setter setter, const std::string& title)
    : state_(std::make_shared<State>()) {
  state_->setter = std::move(setter);
  state_->title = widen(title);
  try {
    std::thread([state = state_] { state->run(); }).detach();
  } catch (const std::system_error&) {
    state_->stopping = true;  // no thread to be had: the button shows no count
  }
}

TaskbarOverlay::~TaskbarOverlay() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->wake.notify_all();
}

void TaskbarOverlay::buttonCreated() {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->resend = true;
  }
  state_->wake.notify_one();
}

void TaskbarOverlay::showCount(std::uint64_t count, const std::function<BadgePicture()>& badge) {
  Overlay overlay{count, 0, {}};
  if (count > 0) try {
      overlay = cut(count, badge());
    } catch (const std::exception&) {
      // No picture: the button goes without it, the count stays right.
    }
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
    state_->pending = std::move(overlay);
  }
  state_->wake.notify_one();
}

}  // namespace kvx::win32
#endif
