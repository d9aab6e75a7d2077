// What the program does on the Windows desktop besides its window: start at login through
// the Run key, the badge's count as an overlay on the task bar button, and a click on a
// notification's balloon.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "adapters/win32/login_start_windows.h"
#include "adapters/win32/taskbar_overlay_windows.h"
#include "adapters/win32/win32_platform.h"
#include "windows_test_support.h"
// After windows.h, which the support header brings.
#include <shellapi.h>

namespace {

// Checks the Win32 adapters against the live system: real registry values, icons, windows and
// messages. Results that arrive asynchronously are polled for with a deadline, so each step is
// confirmed before the next one starts. The overlay's callback copies the icon's pixels into a
// list behind a mutex, and the pixel checks are made on that list at the end. Registry value and
// window title carry the process id, which keeps test processes running side by side apart.
constexpr const wchar_t* kRunKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Run";

// Tests the predicate before the deadline, so a condition that already holds succeeds even with a
// zero limit. It sleeps between polls and dispatches no window messages.
template <typename P>
bool waitFor(P predicate, std::chrono::seconds limit = std::chrono::seconds(30)) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// Reads the value in two calls, the first for the size and the second for the text. A missing
// value and one that is not REG_SZ both give "(none)".
std::wstring runValue(const std::wstring& name) {
  DWORD size = 0;
  if (RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, nullptr,
                   &size) != ERROR_SUCCESS)
    return L"(none)";
  std::wstring value(size / sizeof(wchar_t), L'\0');
  RegGetValueW(HKEY_CURRENT_USER, kRunKey, name.c_str(), RRF_RT_REG_SZ, nullptr, value.data(),
               &size);
  // The size is in bytes and counts the terminator: a three-character value reports 8 bytes, which
  // is 4 wchar_t, and is cut to 3 here.
  value.resize(size / sizeof(wchar_t) - 1);
  return value;
}

TEST(RunKeyOnWindows, WritesTheQuotedProgramAndRemovesIt) {
  struct Case {
    std::string program;
    std::wstring stored;
  };
  const std::vector<Case> cases{
      {"C:\\Program Files\\KVX\\KVX.exe", L"\"C:\\Program Files\\KVX\\KVX.exe\""},
      {"C:\\Users\\Åsa Öberg\\AppData\\Local\\Programs\\KVX\\KVX.exe",
       L"\"C:\\Users\\\u00C5sa \u00D6berg\\AppData\\Local\\Programs\\KVX\\KVX.exe\""},
  };
  const std::string name = "KVX-test-" + std::to_string(GetCurrentProcessId());
  const std::wstring wideName = kvx::test::fromUtf8(name).wstring();
  // The cases share one value name, so each must end with the value removed or the next one's
  // first check fails.
  for (const Case& c : cases) {
    kvx::win32::RunKeyLoginStart login(c.program, name);
    EXPECT_FALSE(login.enabled()) << c.program;
    login.setEnabled(true);
    EXPECT_TRUE(login.enabled());
    EXPECT_EQ(runValue(wideName), c.stored);
    login.setEnabled(false);
    EXPECT_FALSE(login.enabled());
    EXPECT_EQ(runValue(wideName), L"(none)");
    EXPECT_NO_THROW(login.setEnabled(false));  // already gone
  }
}

// "Start at login" is on only when the Run value names this program: in any case, with or
// without quotes, with arguments after it; a value left by the program before a move names
// another one.
TEST(RunKeyOnWindows, IsOnOnlyWhenTheValueNamesThisProgram) {
  const std::string name = "KVX-test-named-" + std::to_string(GetCurrentProcessId());
  const std::wstring wideName = kvx::test::fromUtf8(name).wstring();
  const std::string program = "C:\\Program Files\\KVX \u00C5\\KVX.exe";
  kvx::win32::RunKeyLoginStart login(program, name);
  const std::vector<std::pair<std::wstring, bool>> cases{
      {L"\"C:\\Program Files\\KVX \u00C5\\KVX.exe\"", true},
      {L"\"c:\\program files\\kvx \u00E5\\kvx.EXE\"", true},
      {L"  \"C:/Program Files/KVX \u00C5/KVX.exe\" --minimized", true},
      {L"C:\\Program Files\\KVX \u00C5\\KVX.exe", true},
      {L"C:\\Program Files\\KVX \u00C5\\KVX.exe --minimized", true},
      {L"\"C:\\Program Files\\KVX \u00C5\\..\\KVX \u00C5\\KVX.exe\"", true},
      {L"\"C:\\Users\\Public\\Downloads\\KVX\\KVX.exe\"", false},  // before a move
      {L"\"C:\\Program Files\\KVX \u00C5\\KVX.exe.old\"", false},
      {L"\"C:\\Program Files\\KVX\\KVX.exe\"", false},
      {L"", false},
  };
  for (const auto& [value, on] : cases) {
    ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, kRunKey, wideName.c_str(), REG_SZ, value.c_str(),
                              static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
    EXPECT_EQ(login.enabled(), on) << kvx::test::utf8(value);
  }
  // Turned on from there, it names this program.
  login.setEnabled(true);
  EXPECT_TRUE(login.enabled());
  login.setEnabled(false);
  EXPECT_EQ(runValue(wideName), L"(none)");
}

// A picture whose every pixel tells where it came from: alpha 0xFF, red x, green y.
class Gradient : public kvx::Image {
 public:
  Gradient(int w, int h) : w_(w), h_(h) {}
  int width() const override { return w_; }
  int height() const override { return h_; }
  void fillEllipse(int, int, int, int, kvx::Rgb) override {}
  void drawText(const std::string&, int, int, const std::string&, int, kvx::Rgb) override {}
  void fillRoundedRect(int, int, int, int, int, kvx::Rgb) override {}
  void drawTextInBox(const std::string&, int, int, int, int, const std::string&, int,
                     kvx::Rgb) override {}
  std::vector<std::uint32_t> argb() const override {
    std::vector<std::uint32_t> pixels;
    for (int y = 0; y < h_; ++y)
      for (int x = 0; x < w_; ++x) pixels.push_back(pixel(x, y));
    return pixels;
  }
  static std::uint32_t pixel(int x, int y) {
    return 0xFF000000u | (static_cast<std::uint32_t>(x) << 16) |
           (static_cast<std::uint32_t>(y) << 8);
  }

 private:
  int w_, h_;
};

// The icon's colour pixels, top row first, as 0xAARRGGBB.
std::vector<std::uint32_t> iconPixels(HICON icon, int& size) {
  ICONINFO info{};
  // On failure the result is empty and `size` keeps the caller's value.
  if (!GetIconInfo(icon, &info)) return {};
  BITMAP bitmap{};
  GetObjectW(info.hbmColor, sizeof bitmap, &bitmap);
  size = bitmap.bmWidth;
  BITMAPINFO header{};
  header.bmiHeader.biSize = sizeof header.bmiHeader;
  header.bmiHeader.biWidth = bitmap.bmWidth;
  // A negative height asks GetDIBits for the top row first; a positive one would return the rows
  // bottom up.
  header.bmiHeader.biHeight = -bitmap.bmHeight;
  header.bmiHeader.biPlanes = 1;
  header.bmiHeader.biBitCount = 32;
  header.bmiHeader.biCompression = BI_RGB;
  std::vector<std::uint32_t> pixels(static_cast<std::size_t>(bitmap.bmWidth) * bitmap.bmHeight);
  HDC screen = GetDC(nullptr);
  GetDIBits(screen, info.hbmColor, 0, bitmap.bmHeight, pixels.data(), &header, DIB_RGB_COLORS);
  ReleaseDC(nullptr, screen);
  // GetIconInfo makes new bitmaps for the caller, so both are deleted here; the icon itself stays
  // with whoever passed it in.
  DeleteObject(info.hbmColor);
  DeleteObject(info.hbmMask);
  return pixels;
}

TEST(TaskbarOverlayOnWindows, IconKeepsEveryPixelAndItsAlpha) {
  std::vector<std::uint32_t> argb;
  // Every third pixel is fully transparent and the others opaque red, so a lost alpha channel or a
  // shifted row shows up in the comparison.
  for (int i = 0; i < 16 * 16; ++i) argb.push_back(i % 3 ? 0xFFFF0000u : 0x00000000u);
  HICON icon = static_cast<HICON>(kvx::win32::iconFromArgb(16, 16, argb));
  ASSERT_NE(icon, nullptr);
  int size = 0;
  EXPECT_EQ(iconPixels(icon, size), argb);
  EXPECT_EQ(size, 16);
  DestroyIcon(icon);
  // Three pixels cannot fill a 16 by 16 icon, and the mismatch must give null.
  EXPECT_EQ(kvx::win32::iconFromArgb(16, 16, std::vector<std::uint32_t>(3)), nullptr);
}

// One call of the overlay's callback, with the pixels copied out so that the checks do not need
// the icon to outlive the call.
struct Shown {
  HWND window;
  std::vector<std::uint32_t> pixels;  // empty for no icon
  int size;
  std::wstring description;
};

TEST(TaskbarOverlayOnWindows, TheCountGoesOnTheButtonCutFromTheBadgeAndIsCleared) {
  static const ATOM windowClass = [] {
    WNDCLASSEXW description{};
    description.cbSize = sizeof description;
    description.lpfnWndProc = DefWindowProcW;
    description.hInstance = GetModuleHandleW(nullptr);
    description.lpszClassName = L"KVXOverlayTestWindow";
    return RegisterClassExW(&description);
  }();
  ASSERT_NE(windowClass, 0);
  // A title of this process alone: other test programs may run beside this one.
  const std::string title = "KVX overlay " + std::to_string(GetCurrentProcessId());
  const std::wstring wideTitle = kvx::test::fromUtf8(title).wstring();
  const auto makeWindow = [&] {
    return CreateWindowExW(0, L"KVXOverlayTestWindow", wideTitle.c_str(), WS_OVERLAPPEDWINDOW, 10,
                           10, 200, 100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  };
  HWND first = makeWindow();
  ASSERT_NE(first, nullptr);

  std::mutex mutex;
  std::vector<Shown> shown;
  kvx::win32::TaskbarOverlay overlay(
      [&](void* target, void* icon, const std::wstring& description) {
        int size = 0;
        auto pixels =
            icon ? iconPixels(static_cast<HICON>(icon), size) : std::vector<std::uint32_t>{};
        std::lock_guard lock(mutex);
        shown.push_back({static_cast<HWND>(target), std::move(pixels), size, description});
        return true;
      },
      title);
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return shown.size();
  };

  Gradient badge(32, 32);
  overlay.showCount(3, [&] { return kvx::BadgePicture{&badge, 12, 5, 20}; });
  ASSERT_TRUE(waitFor([&] { return count() == 1; }));
  // The frame toggle's window takes the place of the first: its button gets the count too.
  HWND window = makeWindow();
  ASSERT_NE(window, nullptr);
  DestroyWindow(first);
  ASSERT_TRUE(waitFor([&] { return count() == 2; }));
  // A badge that cannot be drawn: the count stays right, without a picture.
  overlay.showCount(4, []() -> kvx::BadgePicture { throw std::runtime_error("no font"); });
  ASSERT_TRUE(waitFor([&] { return count() == 3; }));
  overlay.showCount(0, [] { return kvx::BadgePicture{}; });
  ASSERT_TRUE(waitFor([&] { return count() == 4; }));

  std::lock_guard lock(mutex);
  ASSERT_EQ(shown.size(), 4u);
  EXPECT_EQ(shown[0].window, first);
  EXPECT_EQ(shown[0].description, L"3 notifications");
  ASSERT_EQ(shown[0].size, 20);
  ASSERT_EQ(shown[0].pixels.size(), 400u);
  // The square from (12, 5), clipped at the image's right edge (x 32 and on are clear).
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) {
      const std::uint32_t expected = 12 + x < 32 ? Gradient::pixel(12 + x, 5 + y) : 0u;
      ASSERT_EQ(shown[0].pixels[y * 20 + x], expected) << x << "," << y;
    }
  EXPECT_EQ(shown[1].window, window);
  EXPECT_EQ(shown[1].description, L"3 notifications");
  EXPECT_EQ(shown[1].pixels, shown[0].pixels);
  EXPECT_EQ(shown[2].window, window);
  EXPECT_EQ(shown[2].description, L"4 notifications");
  EXPECT_TRUE(shown[2].pixels.empty());
  EXPECT_EQ(shown[3].window, window);
  EXPECT_TRUE(shown[3].pixels.empty());
  EXPECT_EQ(shown[3].description, L"");
  DestroyWindow(window);
}

// The first call fails (the button is not there yet) and is tried again; Explorer's word of
// a new button (after a restart) puts the count on it again, a cleared count too.
TEST(TaskbarOverlayOnWindows, ANewButtonGetsTheCountAgainAndAFailedCallIsTriedAgain) {
  const std::string title = "KVX overlay button " + std::to_string(GetCurrentProcessId());
  const std::wstring wideTitle = kvx::test::fromUtf8(title).wstring();
  HWND window = CreateWindowExW(0, L"STATIC", wideTitle.c_str(), WS_OVERLAPPEDWINDOW, 10, 10, 200,
                                100, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
  ASSERT_NE(window, nullptr);
  std::mutex mutex;
  std::vector<std::wstring> calls;
  kvx::win32::TaskbarOverlay overlay(
      [&](void* target, void*, const std::wstring& description) {
        std::lock_guard lock(mutex);
        EXPECT_EQ(target, window);
        calls.push_back(description);
        return calls.size() > 1;
      },
      title);
  const auto count = [&] {
    std::lock_guard lock(mutex);
    return calls.size();
  };
  Gradient badge(32, 32);
  overlay.showCount(2, [&] { return kvx::BadgePicture{&badge, 0, 0, 16}; });
  ASSERT_TRUE(waitFor([&] { return count() == 2; }));  // failed, then tried again
  overlay.buttonCreated();
  ASSERT_TRUE(waitFor([&] { return count() == 3; }));
  overlay.showCount(0, [] { return kvx::BadgePicture{}; });
  ASSERT_TRUE(waitFor([&] { return count() == 4; }));
  overlay.buttonCreated();
  ASSERT_TRUE(waitFor([&] { return count() == 5; }));
  std::lock_guard lock(mutex);
  EXPECT_EQ(calls, (std::vector<std::wstring>{L"2 notifications", L"2 notifications",
                                              L"2 notifications", L"", L""}));
  DestroyWindow(window);
}

// The notify call blocks until the balloon ends, so it runs on its own thread while this one plays
// the shell.
TEST(NotifierOnWindows, AClickOnTheBalloonRunsTheClickHandlerAndEndsTheWait) {
  kvx::win32::Win32Notifier notifier;
  std::atomic<int> clicks{0};
  notifier.setClickHandler([&] { ++clicks; });
  const std::string icon = kvx::test::utf8(kvx::test::iconFolder() / "icon.ico");
  std::atomic<bool> returned{false};
  std::thread showing([&] {
    notifier.notify("Новое письмо", "click me", 20000, icon);
    returned = true;
  });
  // The shell tells the notifier's window of a click with its callback message.
  HWND target = nullptr;
  ASSERT_TRUE(waitFor(
      [&] { return (target = kvx::test::ownMessageWindow(L"KVXNotifierWindow")) != nullptr; }));
  PostMessageW(target, WM_APP + 1, 0, NIN_BALLOONUSERCLICK);
  // The 10 seconds allowed are fewer than the balloon's 20000 ms, so returning in time shows that
  // the click ended the wait and not the timeout.
  EXPECT_TRUE(waitFor([&] { return returned.load(); }, std::chrono::seconds(10)));
  showing.join();
  // Polled separately, so the test does not depend on the handler having run by the time notify
  // returns.
  EXPECT_TRUE(waitFor([&] { return clicks == 1; }));

  // A balloon that times out is no click.
  notifier.notify("Новое письмо", "left alone", 300, icon);
  // The handler is still set, so a timeout reported as a click would make this 2.
  EXPECT_EQ(clicks, 1);
}

}  // namespace
