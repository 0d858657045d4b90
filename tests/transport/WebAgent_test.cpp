#include "transport/WebAgent.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "platform/rtl/exceptions.h"
#include "tests/support/loopback.h"

namespace {

using vxtest::LoopbackNginx;
using vxtest::OddServer;

struct Block {
  Int64 size, total, length;
  bool operator==(const Block&) const = default;
};

class WebAgentTest : public ::testing::Test {
 protected:
  void SetUp() override {
    agent.SetOnProgress(TWebProgressEvent::FromFunction(
        [this](Int64 b, Int64 t, Int64 l) { blocks.push_back({b, t, l}); }));
    agent.SetOnDone(TWebDoneEvent::FromFunction([this](const std::string& r) {
      ++done;
      done_text = r;
    }));
  }
  bool Run(const std::string& url, const std::string& dest) {
    blocks.clear();
    return agent.Execute(url, "", dest);
  }
  // Block sizes of the last request, in runs: {size, count}.
  std::vector<std::pair<Int64, int>> Runs() const {
    std::vector<std::pair<Int64, int>> runs;
    for (const Block& b : blocks) {
      if (runs.empty() || runs.back().first != b.size)
        runs.push_back({b.size, 1});
      else
        ++runs.back().second;
    }
    return runs;
  }

  vxtest::NoProxyEnvironment no_proxy;
  TempFolder www, local;
  TWebAgent agent;
  std::vector<Block> blocks;
  int done = 0;
  std::string done_text;
};

TEST_F(WebAgentTest, BlocksAreLargeForLargeAnnouncedBodies) {
  const std::string big = vxtest::WriteRandomFile(www / "70000.bin", 70000, 1);
  vxtest::WriteRandomFile(www / "65534.bin", 65534, 2);
  vxtest::WriteRandomFile(www / "65535.bin", 65535, 3);
  LoopbackNginx nginx(www.Path());
  ASSERT_TRUE(Run(nginx.HttpUrl("/70000.bin"), local / "a.bin"));
  EXPECT_EQ(agent.ErrorCode(), 0);
  EXPECT_EQ(agent.StatusCode(), 200);
  EXPECT_EQ(agent.ContentLength(), 70000);
  EXPECT_EQ(Runs(), (std::vector<std::pair<Int64, int>>{{4096, 17}, {368, 1}}));
  EXPECT_EQ(blocks.front(), (Block{4096, 4096, 70000}));
  EXPECT_EQ(blocks.back(), (Block{368, 70000, 70000}));
  EXPECT_TRUE(ReadFileBytes(local / "a.bin") == big);
  // The body went into the file only.
  EXPECT_EQ(agent.Response(), "");
  EXPECT_EQ(done, 1);
  EXPECT_EQ(done_text, "");

  ASSERT_TRUE(Run(nginx.HttpUrl("/65534.bin"), local / "b.bin"));
  EXPECT_EQ(Runs(), (std::vector<std::pair<Int64, int>>{{1024, 63}, {1022, 1}}));
  ASSERT_TRUE(Run(nginx.HttpUrl("/65535.bin"), local / "c.bin"));
  EXPECT_EQ(Runs(), (std::vector<std::pair<Int64, int>>{{4096, 15}, {4095, 1}}));
}

TEST_F(WebAgentTest, BodiesWithoutLengthGoToMemoryWhenNoFileIsNamed) {
  OddServer odd;
  ASSERT_TRUE(Run(odd.Url("/nolength/5000"), ""));
  EXPECT_EQ(agent.ContentLength(), -1);
  EXPECT_TRUE(agent.Response() == OddServer::Body(5000));
  EXPECT_EQ(done_text.size(), 5000u);
  EXPECT_EQ(Runs(), (std::vector<std::pair<Int64, int>>{{1024, 4}, {904, 1}}));
  EXPECT_EQ(blocks.back(), (Block{904, 5000, 0}));
  // Redirects are followed; a chunked body has no length either.
  ASSERT_TRUE(Run(odd.Url("/redirect"), local / "r.bin"));
  EXPECT_TRUE(ReadFileBytes(local / "r.bin") == OddServer::Body(10));
  ASSERT_TRUE(Run(odd.Url("/chunked/3000"), local / "c.bin"));
  EXPECT_EQ(std::filesystem::file_size(local / "c.bin"), 3000u);
}

TEST_F(WebAgentTest, EveryStageThatFailsLeavesItsCode) {
  WriteFileBytes(www / "f.bin", "file");
  LoopbackNginx nginx(www.Path());
  OddServer odd;
  WriteFileBytes(local / "old.bin", "previous");
  struct Case {
    std::string url;
    Integer error, status;
  } cases[] = {
      {"http:///nohost", 999, 999},
      {"http://bad host/x", 900, 999},
      {"http://127.0.0.1:" + std::to_string(vxtest::FreePort()) + "/x", 920, 999},
      {nginx.HttpUrl("/missing.bin"), 930, 404},
      {odd.Url("/status/302"), 930, 302},
      {odd.Url("/status/206"), 0, 206},
      {odd.Url("/cut/5000/100"), 950, 200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    done = 0;
    EXPECT_EQ(Run(c.url, local / "old.bin"), c.error == 0);
    EXPECT_EQ(agent.ErrorCode(), c.error);
    EXPECT_EQ(agent.StatusCode(), c.status);
    EXPECT_EQ(done, c.error == 0 ? 1 : 0);
    // The file is replaced only once a 2xx status came.
    if (c.status == 999 || c.status >= 300) {
      EXPECT_EQ(ReadFileBytes(local / "old.bin"), "previous");
    }
  }
  // What came before the body broke off stays.
  EXPECT_TRUE(ReadFileBytes(local / "old.bin") == OddServer::Body(100));

  EXPECT_FALSE(Run(nginx.HttpUrl("/f.bin"), local / "no-such-folder/f.bin"));
  EXPECT_EQ(agent.ErrorCode(), 940);
  EXPECT_EQ(agent.StatusCode(), 200);

  agent.SetHttpVersion("HTTP/9.9");
  EXPECT_FALSE(Run(nginx.HttpUrl("/f.bin"), local / "f.bin"));
  EXPECT_EQ(agent.ErrorCode(), 910);
}

TEST_F(WebAgentTest, AFailedConnectionIsMadeAnewByTheNextRequest) {
  const std::string data = vxtest::WriteRandomFile(www / "f.bin", 3000);
  LoopbackNginx nginx(www.Path());
  agent.SetAgent("broken\r\nagent");
  EXPECT_FALSE(Run(nginx.HttpUrl("/f.bin"), local / "f.bin"));
  EXPECT_EQ(agent.ErrorCode(), 890);
  agent.SetAgent("Probe");
  ASSERT_TRUE(Run(nginx.HttpUrl("/f.bin"), local / "f.bin"));
  EXPECT_TRUE(ReadFileBytes(local / "f.bin") == data);

  EXPECT_FALSE(Run("http://bad host/f.bin", local / "g.bin"));
  EXPECT_EQ(agent.ErrorCode(), 900);
  ASSERT_TRUE(Run(nginx.HttpUrl("/f.bin"), local / "g.bin"));
}

TEST_F(WebAgentTest, ConnectionsAreKeptPerServer) {
  const std::string data = vxtest::WriteRandomFile(www / "f.bin", 2000);
  LoopbackNginx nginx(www.Path());
  OddServer odd;
  // The same host on another port is another server.
  ASSERT_TRUE(Run(nginx.HttpUrl("/f.bin"), local / "1.bin"));
  ASSERT_TRUE(Run(odd.Url("/nolength/10"), local / "2.bin"));
  EXPECT_TRUE(ReadFileBytes(local / "2.bin") == OddServer::Body(10));
  ASSERT_TRUE(Run(nginx.HttpUrl("/f.bin"), local / "3.bin"));
  ASSERT_TRUE(Run(nginx.HttpUrl("/f.bin"), local / "4.bin"));
  EXPECT_TRUE(ReadFileBytes(local / "4.bin") == data);
  const auto log = nginx.AccessLog(3);
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].request, "GET /f.bin HTTP/1.0");
  EXPECT_EQ(log[0].accept, "Accept: */*");  // the agent's own default accept type
  EXPECT_EQ(log[0].user_agent, "Mozilla/4.0 (compatible; MSIE 6.0; Windows NT 5.1; SV1)");
  EXPECT_EQ(log[2].connection, log[1].connection);
}

TEST_F(WebAgentTest, TheAddressBeforeIsSentAsReferrer) {
  OddServer odd;
  const std::string port = std::to_string(odd.Port());
  ASSERT_TRUE(Run(odd.Url("/headers"), ""));
  EXPECT_EQ(agent.Response().find("Referer"), std::string::npos);
  ASSERT_TRUE(Run("http://u:pw@127.0.0.1:" + port + "/headers", ""));
  EXPECT_NE(agent.Response().find("\r\nReferer: HTTP://127.0.0.1:" + port + "/headers\r\n"), std::string::npos)
      << agent.Response();
  // A referrer given beforehand, without its user information; the server is still the
  // one of the address.
  agent.SetRefererURL("https://user:secret@elsewhere/page");
  ASSERT_TRUE(Run(odd.Url("/headers"), ""));
  EXPECT_EQ(agent.RefererURL(), "");
  EXPECT_NE(agent.Response().find("\r\nReferer: HTTPS://elsewhere:443/page\r\n"), std::string::npos)
      << agent.Response();
  EXPECT_EQ(agent.Response().find("secret"), std::string::npos);
  // The address's own credentials answer a Basic challenge.
  ASSERT_TRUE(Run("http://agent:s3cret@127.0.0.1:" + port + "/auth/agent/s3cret", ""));
  EXPECT_EQ(agent.Response(), "welcome agent");
}

TEST_F(WebAgentTest, PostsSendTheirDataWithTheFormHeader) {
  OddServer odd;
  ASSERT_TRUE(agent.Execute(odd.Url("/headers"), "a=1&b=2", ""));
  const std::string& head = agent.Response();
  EXPECT_EQ(head.rfind("POST /headers HTTP/1.0\r\n", 0), 0u) << head;
  EXPECT_NE(head.find("\r\nContent-Type: application/x-www-form-urlencoded\r\n"), std::string::npos);
  EXPECT_NE(head.find("\r\nContent-Length: 7\r\n"), std::string::npos);
}

TEST_F(WebAgentTest, CallbackExceptionsPassAndTheAgentGoesOn) {
  const std::string data = vxtest::WriteRandomFile(www / "f.bin", 100000);
  const Int64 huge = (Int64{5} << 30) + 1;
  vxtest::WriteSparseFile(www / "huge.bin", huge, "end");
  LoopbackNginx nginx(www.Path());
  agent.SetOnProgress(TWebProgressEvent::FromFunction([](Int64, Int64, Int64) { throw EAbort("stop"); }));
  EXPECT_THROW(agent.Execute(nginx.HttpUrl("/huge.bin"), "", local / "huge.bin"), EAbort);
  // The length is read in 64 bits; the first block reached the file.
  EXPECT_EQ(agent.ContentLength(), huge);
  EXPECT_EQ(std::filesystem::file_size(local / "huge.bin"), 4096u);
  agent.SetOnProgress(nullptr);
  ASSERT_TRUE(agent.Execute(nginx.HttpUrl("/f.bin"), "", local / "f.bin"));
  EXPECT_TRUE(ReadFileBytes(local / "f.bin") == data);
}

}  // namespace
