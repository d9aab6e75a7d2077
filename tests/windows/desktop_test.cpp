// adapters/win32 in real windows on a desktop: the window icon by title, the screen's
// DPI, a notification in the notification area, and the program's version resource and icon.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "adapters/win32/win32_platform.h"
#include "windows_test_support.h"

namespace fs = std::filesystem;
using kvx::test::ScratchFolder;
using kvx::test::utf8;

namespace {

// A top-level window of this thread with the given (UTF-8) title, destroyed with the
// object.
struct TestWindow {
  explicit TestWindow(const std::string& title) {
    static const ATOM windowClass = [] {
      WNDCLASSEXW description{};
      description.cbSize = sizeof description;
      description.lpfnWndProc = DefWindowProcW;
      description.hInstance = GetModuleHandleW(nullptr);
      description.lpszClassName = L"KVXTestWindow";
      return RegisterClassExW(&description);
    }();
    EXPECT_NE(windowClass, 0);
    const std::wstring wideTitle = kvx::test::fromUtf8(title).wstring();
    handle = CreateWindowExW(0, L"KVXTestWindow", wideTitle.c_str(), WS_OVERLAPPEDWINDOW, 10, 10,
                             320, 200, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
    EXPECT_NE(handle, nullptr);
    ShowWindow(handle, SW_SHOW);
  }
  ~TestWindow() { DestroyWindow(handle); }
  TestWindow(const TestWindow&) = delete;
  TestWindow& operator=(const TestWindow&) = delete;

  HICON icon(WPARAM which) const {
    return reinterpret_cast<HICON>(SendMessageW(handle, WM_GETICON, which, 0));
  }
  HWND handle = nullptr;
};

bool isIconHandle(HICON icon) {
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return false;
  if (info.hbmColor) DeleteObject(info.hbmColor);
  if (info.hbmMask) DeleteObject(info.hbmMask);
  return true;
}

std::wstring versionString(const std::vector<char>& block, const wchar_t* field) {
  const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
  void* value = nullptr;
  UINT length = 0;
  if (!VerQueryValueW(block.data(), query.c_str(), &value, &length) || length == 0) return {};
  return std::wstring(static_cast<const wchar_t*>(value), length - 1);
}

}  // namespace

TEST(WindowIconOnWindows, SetsSmallAndBigIconsFromUnicodePathsAndReleasesTheOldOne) {
  ScratchFolder folder("Иконки 🎨");
  const fs::path first = folder.path / u8"значок 🔵.ico";
  const fs::path second = folder.path / u8"тёмный 🌑.ico";
  fs::copy_file(kvx::test::iconFolder() / "icon.ico", first);
  fs::copy_file(kvx::test::iconFolder() / "icon_dark.ico", second);
  const std::string title = "KVX тест 🪟";
  TestWindow window(title);
  ASSERT_EQ(window.icon(ICON_SMALL), nullptr);

  kvx::win32::setWindowIconByTitle(title, utf8(first));
  const HICON firstIcon = window.icon(ICON_SMALL);
  ASSERT_NE(firstIcon, nullptr);
  EXPECT_EQ(window.icon(ICON_BIG), firstIcon);
  EXPECT_TRUE(isIconHandle(firstIcon));

  kvx::win32::setWindowIconByTitle(title, utf8(second));
  const HICON secondIcon = window.icon(ICON_SMALL);
  ASSERT_NE(secondIcon, nullptr);
  EXPECT_NE(secondIcon, firstIcon);
  EXPECT_EQ(window.icon(ICON_BIG), secondIcon);
  EXPECT_FALSE(isIconHandle(firstIcon)) << "the replaced icon was not destroyed";

  // A file that yields no icon, and a title that no window has, change nothing.
  kvx::win32::setWindowIconByTitle(title, utf8(folder.path / "missing.ico"));
  kvx::win32::setWindowIconByTitle("no such window", utf8(first));
  EXPECT_EQ(window.icon(ICON_SMALL), secondIcon);
  EXPECT_TRUE(isIconHandle(secondIcon));
}

TEST(ScreenOnWindows, DpiIsTheDisplaysSetting) {
  // As the program at its start: an unaware process reads 96 whatever the display has.
  kvx::win32::ensureDpiAware();
  EXPECT_NE(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_UNAWARE);
  // The Windows stage sets 144 (150 %) in its Wine prefix; a fresh prefix has 96.
  const char* expected = std::getenv("KVX_EXPECTED_DPI");
  const int want = expected ? std::atoi(expected) : 96;
  EXPECT_EQ(kvx::win32::get_dpi(), want);
  kvx::win32::Win32Screen screen;
  EXPECT_EQ(screen.dpi(), want);
}

TEST(NotifierOnWindows, ShowsInTheNotificationAreaWithTheIconFileOrTheDefaultOne) {
  kvx::win32::Win32Notifier notifier;
  const std::string icon = utf8(kvx::test::iconFolder() / "icon.ico");
  for (const std::string& path : {icon, std::string("missing.ico")}) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_NO_THROW(notifier.notify("Загрузка завершена", "отчёт 🚀.pdf", 300, path)) << path;
    // Ends at its time-out; the first call may wait for Wine's desktop to start.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
  }
  // The icon is taken out again: no window of the notifier is left.
  EXPECT_EQ(kvx::test::ownMessageWindow(L"KVXNotifierWindow"), nullptr);
}

TEST(VersionResourceOnWindows, FieldsReadBackFromTheRunningProgram) {
  const std::wstring self = kvx::test::ownExecutable().wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(self.c_str(), &ignored);
  ASSERT_GT(size, 0u);
  std::vector<char> block(size);
  ASSERT_TRUE(GetFileVersionInfoW(self.c_str(), 0, size, block.data()));

  VS_FIXEDFILEINFO* fixed = nullptr;
  UINT length = 0;
  ASSERT_TRUE(VerQueryValueW(block.data(), L"\\", reinterpret_cast<void**>(&fixed), &length));
  EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu);
  EXPECT_EQ(fixed->dwFileVersionMS, 0x00010000u);
  EXPECT_EQ(fixed->dwFileVersionLS, 0u);
  EXPECT_EQ(fixed->dwProductVersionMS, 0x00010000u);

  EXPECT_EQ(versionString(block, L"FileDescription"), L"KVX Desktop Client");
  EXPECT_EQ(versionString(block, L"FileVersion"), L"1.0.0");
  EXPECT_EQ(versionString(block, L"ProductName"), L"KVX");
  EXPECT_EQ(versionString(block, L"OriginalFilename"), L"KVX.exe");
}

TEST(ProgramIconOnWindows, TheExecutableCarriesTheIconItsWindowsStartWith) {
  // Qt gives every window the executable's icon of this name until the page sets another.
  const auto icon = static_cast<HICON>(
      LoadImageW(GetModuleHandleW(nullptr), L"IDI_ICON1", IMAGE_ICON, 0, 0, LR_DEFAULTSIZE));
  ASSERT_NE(icon, nullptr);
  EXPECT_TRUE(isIconHandle(icon));
  DestroyIcon(icon);
}

// The manifest that version.rc embeds (in KVX.exe as in this program), read back from
// the running program's resources.
TEST(ManifestOnWindows, DeclaresPerMonitorDpiLongPathsAndTheSupportedSystems) {
  const HMODULE self = GetModuleHandleW(nullptr);
  const HRSRC found = FindResourceW(self, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(found, nullptr) << "no application manifest";
  const HGLOBAL loaded = LoadResource(self, found);
  ASSERT_NE(loaded, nullptr);
  const std::string manifest(static_cast<const char*>(LockResource(loaded)),
                             SizeofResource(self, found));
  for (const char* declared : {
           "<dpiAwareness xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
           "PerMonitorV2</dpiAwareness>",
           "<dpiAware xmlns=\"http://schemas.microsoft.com/SMI/2005/WindowsSettings\">"
           "true/pm</dpiAware>",
           "<longPathAware xmlns=\"http://schemas.microsoft.com/SMI/2016/WindowsSettings\">"
           "true</longPathAware>",
           "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>",
       })
    EXPECT_NE(manifest.find(declared), std::string::npos) << declared << "\n" << manifest;
  // The system read it: the process is DPI-aware before it asks to be.
  EXPECT_EQ(GetAwarenessFromDpiAwarenessContext(GetThreadDpiAwarenessContext()),
            DPI_AWARENESS_PER_MONITOR_AWARE);
}
