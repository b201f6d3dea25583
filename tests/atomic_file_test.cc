// The atomic writer: the target is either the old file or the whole new
// one, never a mixture or an empty file, and no temporary file is left
// behind whichever way a write ends.
#include "core/text/atomic_file.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using text::atomic_file::AtomicFile;
using text::atomic_file::WriteError;

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class AtomicFileTest : public ::testing::Test {
 protected:
  fs::path make(const std::string& name, const std::string& content) const {
    return folder_.file(name, content);
  }
  // The names in the folder: a leftover temporary file shows here.
  std::vector<std::string> names() const { return folder_.names(); }

  testing_support::TempFolder folder_{"atomic-file-test"};
  const fs::path dir_ = folder_.path();
};

TEST_F(AtomicFileTest, TargetKeepsItsOldContentUntilCommit) {
  const fs::path path = make("out.csv", "old\n");
  AtomicFile file(path.string());
  file.write("new, longer content\n");
  std::fputs("more\n", file.stream());
  EXPECT_EQ(readFile(path), "old\n");
  file.commit();
  EXPECT_EQ(readFile(path), "new, longer content\nmore\n");
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(AtomicFileTest, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
  const fs::path path = make("out.csv", "old\n");
  {
    AtomicFile file(path.string());
    file.write("half a result");
    file.finish();
  }
  EXPECT_EQ(readFile(path), "old\n");
  EXPECT_EQ(names(), std::vector<std::string>{"out.csv"});
}

TEST_F(AtomicFileTest, NewFileInMissingFolderIsRefusedWithItsName) {
  const std::string path = (dir_ / "no-such-folder" / "g.png").string();
  try {
    AtomicFile file(path);
    FAIL() << "no error";
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write '" + path + "': No such file or directory");
  }
}

TEST_F(AtomicFileTest, FailedRenameLeavesWhatIsThereAndNoTemporary) {
  const fs::path path = dir_ / "out.png";
  AtomicFile file(path.string());
  file.write("picture");
  // Something else takes the name meanwhile: a folder a file cannot replace.
  fs::create_directory(path);
  make("out.png/inside", "kept");
  EXPECT_THROW(file.commit(), WriteError);
  EXPECT_EQ(readFile(path / "inside"), "kept");
  EXPECT_EQ(names(), std::vector<std::string>{"out.png"});
}

// A full disk is named as such, whether the bytes went through write() or
// straight into the stream, and whether they filled its buffer or not.
TEST_F(AtomicFileTest, FailedWriteToAFullDeviceSaysTheDiskIsFull) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  for (const std::size_t size : {std::size_t{10}, std::size_t{1} << 16}) {
    for (const bool throughStream : {false, true}) {
      SCOPED_TRACE(std::to_string(size) + (throughStream ? " through the stream" : ""));
      AtomicFile file("/dev/full");
      const std::string bytes(size, 'x');
      if (throughStream)
        std::fputs(bytes.c_str(), file.stream());
      else
        file.write(bytes);
      try {
        file.commit();
        ADD_FAILURE() << "no error";
      } catch (const WriteError& e) {
        EXPECT_EQ(std::string(e.what()), "cannot write '/dev/full': No space left on device");
      }
    }
  }
}

// A device and a pipe are written where they are: the device stays a
// device, the pipe's reader gets the bytes, and no file takes their place.
TEST_F(AtomicFileTest, DeviceAndPipeAreWrittenNotReplaced) {
  text::atomic_file::writeFile("/dev/null", "discarded");
  struct stat st {};
  ASSERT_EQ(::stat("/dev/null", &st), 0);
  EXPECT_TRUE(S_ISCHR(st.st_mode));

  const fs::path fifo = dir_ / "pipe";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  // A reader that does not wait for the writer; the bytes fit the pipe.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  text::atomic_file::writeFile(fifo.string(), "through the pipe");
  char buffer[64] = {};
  const ssize_t n = ::read(reader, buffer, sizeof buffer);
  ::close(reader);
  EXPECT_EQ(std::string(buffer, n > 0 ? static_cast<std::size_t>(n) : 0), "through the pipe");
  EXPECT_TRUE(fs::is_fifo(fifo));
  EXPECT_EQ(names(), std::vector<std::string>{"pipe"});
}

TEST_F(AtomicFileTest, FolderIsRefused) {
  try {
    AtomicFile file(dir_.string());
    FAIL() << "no error";
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot write '" + dir_.string() + "': Is a directory");
  }
}

TEST_F(AtomicFileTest, LinkIsFollowedAndStays) {
  const fs::path real = make("real.csv", "old");
  const fs::path link = dir_ / "link.csv";
  fs::create_symlink(real, link);
  text::atomic_file::writeFile(link.string(), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(real), "new");
}

// A link to a file not there yet makes the file and stays a link; two
// names for that one new file are the same file. A loop of links is
// refused with the system's reason.
TEST_F(AtomicFileTest, LinkToANewFileMakesItAndALoopIsRefused) {
  const fs::path link = dir_ / "link.csv";
  fs::create_symlink("sub/../new.csv", link);
  fs::create_directory(dir_ / "sub");
  EXPECT_TRUE(text::atomic_file::sameFile(link.string(), (dir_ / "new.csv").string()));
  text::atomic_file::writeFile(link.string(), "new");
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(readFile(dir_ / "new.csv"), "new");

  const fs::path loop = dir_ / "loop";
  fs::create_symlink("loop", loop);
  try {
    AtomicFile file(loop.string());
    FAIL() << "no error";
  } catch (const WriteError& e) {
    EXPECT_EQ(std::string(e.what()),
              "cannot write '" + loop.string() + "': Too many levels of symbolic links");
  }
  EXPECT_TRUE(fs::is_symlink(loop));
}

TEST_F(AtomicFileTest, ReplacedFileKeepsItsPermissions) {
  const fs::path path = make("out.csv", "old");
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  text::atomic_file::writeFile(path.string(), "new");
  EXPECT_EQ(fs::status(path).permissions(),
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST_F(AtomicFileTest, SameFileSeesThroughSpellingsAndLinks) {
  const fs::path a = make("a.csv", "");
  make("b.csv", "");
  fs::create_symlink(a, dir_ / "link.csv");
  fs::create_hard_link(a, dir_ / "hard.csv");
  const std::string d = dir_.string();
  struct Case {
    std::string first, second;
    bool same;
  } const cases[] = {
      {d + "/a.csv", d + "/a.csv", true},      {d + "/a.csv", d + "/./sub/../a.csv", true},
      {d + "/a.csv", d + "/link.csv", true},   {d + "/a.csv", d + "/hard.csv", true},
      {d + "/a.csv", d + "/b.csv", false},     {d + "/new.png", d + "/./new.png", true},
      {d + "/new.png", d + "/new.csv", false}, {d + "/new.png", d + "/a.csv", false},
  };
  fs::create_directory(dir_ / "sub");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first + " vs " + c.second);
    EXPECT_EQ(text::atomic_file::sameFile(c.first, c.second), c.same);
  }
}

}  // namespace
