// The updater's FTP worker against a local pyftpdlib server.
#include <gtest/gtest.h>

#include <chrono>

#include "DownloadTestSupport.h"
#include "common/download/DownloadStopFlag.h"

using namespace dltest;
using namespace std::chrono_literals;

namespace {

class FtpDownloadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearProxyEnvironment();
    orvtest::WriteFile(m_root.File("Setup_2.0.bin"), Body(200000));
    orvtest::WriteFile(m_root.File("empty.bin"), "");
    m_server = std::make_unique<orvtest::ChildProcess>(std::vector<std::string>{
        ORV_PYTHON, Script("ftp_standin.py"), m_root.Path(), "updater", "pa55"});
    m_port = m_server->ReadAssignments({"PORT"})["PORT"];
    ASSERT_FALSE(m_port.empty());
  }

  std::string Url(const std::string& credentials, const std::string& file) const {
    return "ftp://" + credentials + "@127.0.0.1:" + m_port + "/" + file;
  }

  void Fetch(RecordingWindow& window, const std::string& url, const std::string& target) {
    ASSERT_EQ(window.DownloadFile(url, target, 0), 1);
    ASSERT_TRUE(window.WaitIdle(30s));
  }

  orvtest::TempDir m_root;
  orvtest::TempDir m_dir;
  std::unique_ptr<orvtest::ChildProcess> m_server;
  std::string m_port;
};

TEST_F(FtpDownloadTest, FetchesTheFileWithProgressUpToItsListedSize) {
  RecordingWindow window(DownloadWorkerKind::Ftp);
  const std::string target = m_dir.File("UpdateCache/Setup_2.0.bin");
  Fetch(window, Url("updater:pa55", "Setup_2.0.bin"), target);

  EXPECT_EQ(window.Sequence(), (std::vector<std::string>{"start", "progress", "finished"}));
  int64_t last = 0;
  for (const auto& c : window.Calls()) {
    EXPECT_TRUE(c.onDispatchThread);
    if (c.hook != "progress") continue;
    EXPECT_EQ(c.total, 200000);
    EXPECT_GT(c.done, last);
    EXPECT_LE(c.done - last, 8192);
    last = c.done;
  }
  EXPECT_EQ(last, 200000);
  EXPECT_EQ(window.Calls().back().done, 200000);
  EXPECT_EQ(orvtest::ReadFile(target), Body(200000));
  EXPECT_FALSE(plat::FileExists(target + ".part"));
}

TEST_F(FtpDownloadTest, EmptyRemoteFileFinishesAsAnEmptyFile) {
  RecordingWindow window(DownloadWorkerKind::Ftp);
  const std::string target = m_dir.File("empty.bin");
  Fetch(window, Url("updater:pa55", "empty.bin"), target);
  EXPECT_EQ(window.Sequence(), (std::vector<std::string>{"start", "finished"}));
  EXPECT_TRUE(plat::FileExists(target));
}

// One attempt only, and one ERROR, whatever went wrong; no file is left behind.
TEST_F(FtpDownloadTest, AnyFailureIsOneErrorAndNoFile) {
  struct Case {
    const char* what;
    std::string url;
  };
  const Case cases[] = {
      {"missing file", Url("updater:pa55", "missing.bin")},
      {"refused login", Url("updater:wrong", "Setup_2.0.bin")},
      {"unknown user", Url("nobody:pa55", "Setup_2.0.bin")},
      {"closed port", "ftp://updater:pa55@127.0.0.1:1/Setup_2.0.bin"},
      {"not an FTP URL", "file://" + m_root.File("Setup_2.0.bin")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RecordingWindow window(DownloadWorkerKind::Ftp);
    const std::string target = m_dir.File("failed.bin");
    Fetch(window, c.url, target);
    EXPECT_EQ(window.Sequence(), (std::vector<std::string>{"error"}));
    EXPECT_FALSE(plat::FileExists(target));
    EXPECT_FALSE(plat::FileExists(target + ".part"));
  }
}

TEST_F(FtpDownloadTest, StopFlagIsNotReadByTheFtpWorker) {
  DownloadStopFlag = true;
  RecordingWindow window(DownloadWorkerKind::Ftp);
  Fetch(window, Url("updater:pa55", "missing.bin"), m_dir.File("x"));
  DownloadStopFlag = false;
  EXPECT_EQ(window.Count("error"), 1);
}

}  // namespace
