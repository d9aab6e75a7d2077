#include "adapters/qt/font_lookup.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <vector>

#include "platform/platform.h"

#ifdef KVX_HAVE_FONTCONFIG
#include <fontconfig/fontconfig.h>
#endif

namespace kvx::qt {

namespace fs = std::filesystem;

namespace {

std::string lower(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return s;
}

std::vector<fs::path> fontFolders() {
  std::vector<fs::path> folders;
#ifdef _WIN32
  if (const char* windows = std::getenv("WINDIR")) folders.push_back(fs::path(windows) / "Fonts");
#else
  folders = {"/usr/share/fonts", "/usr/local/share/fonts"};
  if (const char* home = std::getenv("HOME")) {
    folders.push_back(fs::path(home) / ".local/share/fonts");
    folders.push_back(fs::path(home) / ".fonts");
  }
#endif
  return folders;
}

// Expects `wanted` in lower case already, as only the names on disk are lowered here.
std::string findInFolders(const std::string& wanted) {
  for (const auto& folder : fontFolders()) {
    // Each folder has its own error code: one that is missing or fails midway ends its own walk,
    // and the next folder is still searched.
    std::error_code ec;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
    for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
      if (lower(it->path().filename().string()) != wanted) continue;
      std::error_code typeError;
      // A folder or a dangling link with the wanted name is passed over and the walk goes on.
      if (it->is_regular_file(typeError)) return it->path().string();
    }
  }
  return {};
}

#ifdef KVX_HAVE_FONTCONFIG
// Fontconfig answers every request with some font. Only families that its configuration
// binds strongly to the requested one (the metric aliases, such as Liberation Sans for
// Arial) stand in for it; the weakly bound rest is the general fallback.
std::string findSubstitute(const std::string& family) {
  if (!FcInit()) return {};
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);

  // Holds the requested family too, since a name added by the program is bound strongly. A font of
  // that family is therefore accepted even when its file is named differently.
  std::set<std::string> standIns;
  FcPatternIter iter;
  FcPatternIterStart(pattern, &iter);
  for (bool valid = FcPatternIterIsValid(pattern, &iter); valid;
       valid = FcPatternIterNext(pattern, &iter)) {
    if (std::string(FcPatternIterGetObject(pattern, &iter)) != FC_FAMILY) continue;
    for (int i = 0; i < FcPatternIterValueCount(pattern, &iter); ++i) {
      FcValue value;
      FcValueBinding binding;
      if (FcPatternIterGetValue(pattern, &iter, i, &value, &binding) != FcResultMatch) continue;
      if (value.type == FcTypeString && binding != FcValueBindingWeak)
        standIns.insert(lower(reinterpret_cast<const char*>(value.u.s)));
    }
  }

  std::string file;
  // Fontconfig expects both substitution steps to be done before a match is asked for.
  FcDefaultSubstitute(pattern);
  FcResult result;
  if (FcPattern* match = FcFontMatch(nullptr, pattern, &result)) {
    FcChar8* name = nullptr;
    bool standsIn = false;
    // A font can carry several family names, for instance one per language; one hit among them is
    // enough.
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &name) == FcResultMatch; ++i)
      standsIn = standsIn || standIns.count(lower(reinterpret_cast<const char*>(name)));
    FcChar8* path = nullptr;
    // The path belongs to the match, so it is copied into `file` before the match is destroyed.
    if (standsIn && FcPatternGetString(match, FC_FILE, 0, &path) == FcResultMatch)
      file = reinterpret_cast<const char*>(path);
    FcPatternDestroy(match);
  }
  FcPatternDestroy(pattern);
  return file;
}
#endif

}  // namespace

std::string findFontFile(const std::string& fileName) {
  // Only a bare name is accepted, and a backslash counts as a separator on every platform.
  if (fileName.empty() || fileName.find_first_of("/\\") != std::string::npos || fileName == "." ||
      fileName == "..")
    throw PlatformError("not a font file name: '" + fileName + "'");
  const std::string wanted = lower(fileName);
  if (auto found = findInFolders(wanted); !found.empty()) return found;
#ifdef KVX_HAVE_FONTCONFIG
  // The name without its extension serves as the family: "Arial.ttf" asks for "arial", while
  // "arialbd.ttf" asks for "arialbd", not for a bold Arial.
  if (auto substitute = findSubstitute(fs::path(wanted).stem().string()); !substitute.empty())
    return substitute;
#endif
  throw PlatformError("the font '" + fileName + "' is not installed");
}

}  // namespace kvx::qt
