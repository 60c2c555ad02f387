// The CSV export: the name test, the byte-exact write that replaces a file or link whole, and
// the Downloads folder as the program resolves it from a throwaway HOME.
#include "app/csv_export.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "support/headless.hpp"

namespace tovenal_desktop_lib {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;

// Only a part of the message, so it is looked for as a substring.
constexpr const char* kRefused = "El nombre de archivo no es valido";

std::string work_dir() {
  const char* w = std::getenv("TOVENAL_TEST_WORK");
  return w ? w : "/tmp";
}

// Opened in binary so that line ends and NUL bytes arrive as they are. A missing file also reads
// as "", so a test for an empty file has to check its existence separately.
std::string read_bytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void write_bytes(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

class CsvExport : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp replaces the X characters in place, so it needs the writable buffer of t; root is
    // set only once the directory exists.
    std::string t = work_dir() + "/csv-XXXXXX";
    ASSERT_NE(mkdtemp(t.data()), nullptr);
    root = t;
    folder = root + "/Downloads";
    ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  }
  void TearDown() override { fs::remove_all(root); }

  // The order of a directory listing is unspecified, hence the sort. Hidden files are listed too,
  // so a temporary file left behind would show up in the comparison.
  std::vector<std::string> entries(const std::string& dir) const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  std::string root, folder;
};

TEST_F(CsvExport, RefusedNamesFailAndLeaveNothingBehind) {
  // The list covers empty and dot names, separators and drive or stream colons in both Unix and
  // Windows style, control characters and broken UTF-8. The name with a NUL needs its length, 6 +
  // 1 + 4 = 11, or it would end at "export" and be valid.
  const std::string names[] = {
      "",
      ".",
      "..",
      "sub/export.csv",
      "../export.csv",
      "/tmp/export.csv",
      "C:\\export.csv",
      "C:export.csv",
      "..\\export.csv",
      "sub\\export.csv",
      "export.csv:stream",
      "export.csv/",
      std::string("export\0.csv", 11),
      "export\n.csv",
      "export\r.csv",
      "\texport.csv",
      "export\x1b.csv",
      "export\x7f.csv",
      "export\xC2\x85.csv",  // U+0085, a C1 control
      "export\xFF.csv",      // not UTF-8
  };
  for (const auto& name : names) {
    auto r = write_file_replacing(folder, "a;b\n", name);
    ASSERT_FALSE(r) << name;
    EXPECT_THAT(r.error(), HasSubstr(kRefused)) << name;
    // The same refusal must come through the command, even with a default-constructed handle.
    auto viaDownloads = save_csv_to_downloads(shell::AppHandle(), "a;b\n", name);
    ASSERT_FALSE(viaDownloads) << name;
    EXPECT_EQ(viaDownloads.error(), r.error());
  }
  EXPECT_TRUE(entries(folder).empty());
  // The parent is checked as well, because "../export.csv" would have landed there and not in the
  // folder.
  EXPECT_EQ(entries(root), std::vector<std::string>{"Downloads"});
}

TEST_F(CsvExport, PlainNamesAreWrittenUnderThemselves) {
  const std::string names[] = {
      "export.csv", "informe de ventas \xC3\xB1" "and\xC3\xBA.csv", ".oculto.csv", "...", "a..b", "sin extension",
      "\xF0\x9F\x8E\xB5 vinilos.csv",
  };
  for (const auto& name : names) {
    auto r = write_file_replacing(folder, "x", name);
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(*r, folder + "/" + name);
    EXPECT_EQ(read_bytes(folder + "/" + name), "x");
  }
  std::vector<std::string> expected(std::begin(names), std::end(names));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(entries(folder), expected);  // no temporary file stays behind
}

TEST_F(CsvExport, ContentIsWrittenByteForByte) {
  std::string big;
  // Each row has 10 bytes besides the number, so the text comes to 1,488,890 bytes, far more than
  // a single small buffer holds.
  for (int i = 0; i < 100000; ++i) big += "fila " + std::to_string(i) + ";\xC3\xA1\r\n";
  const std::string contents[] = {
      "",
      "t\xC3\xADtulo;a\xC3\xB1o\r\n\xC3\x81rbol;1999\n",  // UTF-8 without a byte order mark
      "no final line end",
      "\n\n",
      big,
  };
  // Every round replaces the same file, so a shorter text following a longer one also shows that
  // no old bytes remain.
  for (const auto& content : contents) {
    auto r = write_file_replacing(folder, content, "export.csv");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(read_bytes(*r), content);
  }
}

TEST_F(CsvExport, AnExistingFileIsReplacedWhole) {
  // The old file is much longer than the new text: writing over it without truncation would leave
  // 4997 of the old bytes after "new".
  write_bytes(folder + "/export.csv", std::string(5000, 'o'));
  auto r = write_file_replacing(folder, "new", "export.csv");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_bytes(folder + "/export.csv"), "new");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"export.csv"});
}

TEST_F(CsvExport, ALinkNamedLikeTheTargetIsReplacedNotFollowed) {
  const std::string outside = root + "/victim.txt";
  write_bytes(outside, "keep");
  ASSERT_EQ(symlink(outside.c_str(), (folder + "/export.csv").c_str()), 0);
  // The second link points to nothing; opening it for writing would create a file at its target.
  ASSERT_EQ(symlink((root + "/not-there").c_str(), (folder + "/dangling.csv").c_str()), 0);

  for (const char* name : {"export.csv", "dangling.csv"}) {
    auto r = write_file_replacing(folder, "new", name);
    ASSERT_TRUE(r) << r.error();
    struct stat st {};
    // lstat looks at the entry itself, where stat would follow a link and report a regular file
    // even if the link were still there.
    ASSERT_EQ(lstat((folder + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISREG(st.st_mode)) << name;
    EXPECT_EQ(read_bytes(folder + "/" + name), "new");
  }
  EXPECT_EQ(read_bytes(outside), "keep");
  EXPECT_FALSE(fs::exists(root + "/not-there"));
}

// Writes more than the file size limit allows, in a child process; exits 0 when the write
// failed with the system's message.
void write_over_size_limit(const std::string& folder) {
  // By default this signal kills the process when the limit is passed; ignored, it lets the write
  // fail with error 27 instead.
  signal(SIGXFSZ, SIG_IGN);
  // The limit holds for the whole process and a lowered hard limit cannot normally be raised
  // again, hence the child. With 4096 bytes allowed out of 10000, the write can fail after part of
  // the data is on disk.
  rlimit lim{4096, 4096};
  if (setrlimit(RLIMIT_FSIZE, &lim) != 0) std::_Exit(2);
  auto r = write_file_replacing(folder, std::string(10000, 'n'), "report.csv");
  if (r) std::_Exit(3);
  fprintf(stderr, "[%s]\n", r.error().c_str());
  // The exit codes tell the failures apart: 2 for a limit that could not be set, 3 for a write
  // that succeeded, 4 for an unexpected message. _Exit ends the child without running the exit
  // handlers it inherited.
  std::_Exit(r.error() == "File too large (os error 27)" ? 0 : 4);
}

TEST_F(CsvExport, AWriteFailingPartWayKeepsTheOldFileWhole) {
  // The fast style forks right at the statement, so the child works in this same folder. The old
  // report surviving there means that the new data is not written into the existing file.
  GTEST_FLAG_SET(death_test_style, "fast");
  write_bytes(folder + "/report.csv", "old report");
  EXPECT_EXIT(write_over_size_limit(folder), ::testing::ExitedWithCode(0), "File too large");
  EXPECT_EQ(read_bytes(folder + "/report.csv"), "old report");
  EXPECT_EQ(entries(folder), std::vector<std::string>{"report.csv"});
}

TEST_F(CsvExport, SystemFailuresCarryTheSystemsMessage) {
  ASSERT_EQ(mkdir((folder + "/sub").c_str(), 0755), 0);
  write_bytes(folder + "/sub/inner", "inner");
  write_bytes(root + "/plain-file", "");
  // The name of 304 bytes is over the usual limit of 255, "sub" is a directory that is not empty,
  // the third folder is a plain file and the last has no existing parent. Problems with the folder
  // carry a text that names it, while problems with the file give the system's message alone.
  struct Case {
    std::string folder, name, error;
  } cases[] = {
      {folder, std::string(300, 'n') + ".csv", "File name too long (os error 36)"},
      {folder, "sub", "Is a directory (os error 21)"},
      {root + "/plain-file", "export.csv",
       "No se puede usar la carpeta de descargas " + root + "/plain-file: no es una carpeta (Not a directory (os error 20))"},
      {root + "/no/such/folder", "export.csv",
       "No se puede usar la carpeta de descargas " + root + "/no/such/folder: No such file or directory (os error 2)"},
  };
  for (const auto& c : cases) {
    auto r = write_file_replacing(c.folder, "x", c.name);
    ASSERT_FALSE(r) << c.name;
    EXPECT_EQ(r.error(), c.error);
  }
  // The failed writes left no temporary file next to "sub", and the directory in the way kept its
  // content.
  EXPECT_EQ(entries(folder), std::vector<std::string>{"sub"});
  EXPECT_EQ(read_bytes(folder + "/sub/inner"), "inner");
}

TEST_F(CsvExport, MissingFolderIsCreatedAndOddFolderBytesAreShownAsReplacement) {
  // The parent exists, so the folder is made on demand; the deeper path with no parent in the test
  // above is an error.
  const std::string fresh = root + "/Descargas";
  auto r = write_file_replacing(fresh, "x", "export.csv");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(read_bytes(fresh + "/export.csv"), "x");

  const std::string odd = root + "/dir\xFF";
  ASSERT_EQ(mkdir(odd.c_str(), 0755), 0);
  r = write_file_replacing(odd, "x", "export.csv");
  ASSERT_TRUE(r) << r.error();
  // The byte FF is legal in a Linux file name but not in UTF-8, so the reply shows U+FFFD in its
  // place. The reply is therefore not a usable path here, and the file is read back through the
  // original bytes.
  EXPECT_EQ(*r, root + "/dir\xEF\xBF\xBD/export.csv");
  EXPECT_EQ(read_bytes(odd + "/export.csv"), "x");
}

// A Downloads that is a link: the reply names the folder the file went to; a link to nothing
// is said to be one, and nothing is created at its target.
TEST_F(CsvExport, DownloadsAsALink) {
  const std::string target = root + "/elsewhere";
  ASSERT_EQ(mkdir(target.c_str(), 0755), 0);
  const std::string link = root + "/Linked";
  ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
  auto r = write_file_replacing(link, "x", "v.csv");
  ASSERT_TRUE(r) << r.error();
  // A link is followed when it is the folder, while one that bears the file's own name is
  // replaced.
  EXPECT_EQ(*r, target + "/v.csv");
  EXPECT_EQ(read_bytes(target + "/v.csv"), "x");

  const std::string dangling = root + "/Dangling";
  ASSERT_EQ(symlink((root + "/gone").c_str(), dangling.c_str()), 0);
  r = write_file_replacing(dangling, "x", "v.csv");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), "No se puede usar la carpeta de descargas " + dangling +
                           ": es un enlace a una carpeta que no existe");
  EXPECT_FALSE(fs::exists(root + "/gone"));
}

// Runs the headless program with a HOME of its own; answers its output lines.
std::vector<std::string> run_headless_at(const std::string& home, const std::vector<std::string>& lines) {
  auto run =
      test_support::run_headless(lines, {.env = {"HOME=" + home}, .unset = {"XDG_CONFIG_HOME", "XDG_DATA_HOME"}});
  EXPECT_EQ(run.status, 0) << run.stderr_text;
  return run.lines;
}

TEST_F(CsvExport, HeadlessWritesIntoTheDownloadsFolderOfHome) {
  // An entry equal to HOME itself does not count as a Downloads folder, so the third case ends in
  // "/Downloads" like the first.
  struct Case {
    const char* what;
    std::string user_dirs;  // contents of ~/.config/user-dirs.dirs, empty for none
    std::string folder;     // under HOME
  } cases[] = {
      {"no user-dirs", "", "/Downloads"},
      {"own Downloads entry", "XDG_DOWNLOAD_DIR=\"$HOME/Descargas\"\n", "/Descargas"},
      {"entry naming HOME itself", "XDG_DOWNLOAD_DIR=\"$HOME/\"\n", "/Downloads"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets a fresh home, so neither files nor settings of one case can affect the next.
    const std::string home = root + "/home" + std::to_string(n++);
    ASSERT_EQ(mkdir(home.c_str(), 0755), 0);
    if (!c.user_dirs.empty()) {
      fs::create_directories(home + "/.config");
      write_bytes(home + "/.config/user-dirs.dirs", c.user_dirs);
    }
    // The second request replaces the file of the first with an empty one, under the same reply.
    // The third is refused for its path and the fourth for its missing key, and neither may leave
    // a file.
    auto out = run_headless_at(
        home, {
                  R"({"id":1,"cmd":"save_csv_to_downloads","args":{"content":"a;\u00f1\r\n","filename":"ventas 1.csv"}})",
                  R"({"id":2,"cmd":"save_csv_to_downloads","args":{"content":"","filename":"ventas 1.csv"}})",
                  R"({"id":3,"cmd":"save_csv_to_downloads","args":{"content":"x","filename":"../fuera.csv"}})",
                  R"({"id":4,"cmd":"save_csv_to_downloads","args":{"content":"x"}})",
              });
    const std::string path = home + c.folder + "/ventas 1.csv";
    ASSERT_EQ(out.size(), 4u) << c.what;
    EXPECT_EQ(out[0], R"({"id":1,"ok":")" + path + R"("})") << c.what;
    EXPECT_EQ(out[1], R"({"id":2,"ok":")" + path + R"("})") << c.what;
    EXPECT_THAT(out[2], HasSubstr(R"({"id":3,"error":"El nombre de archivo no es valido)")) << c.what;
    EXPECT_EQ(out[3],
              "{\"id\":4,\"error\":\"invalid args `filename` for command `save_csv_to_downloads`: command "
              "save_csv_to_downloads missing required key filename\"}")
        << c.what;
    EXPECT_EQ(read_bytes(path), "") << c.what;
    EXPECT_FALSE(fs::exists(home + "/fuera.csv"));
    // This also proves that the file exists, which the empty content read above could not show by
    // itself.
    EXPECT_EQ(entries(home + c.folder), std::vector<std::string>{"ventas 1.csv"}) << c.what;
  }
}

}  // namespace
}  // namespace tovenal_desktop_lib
