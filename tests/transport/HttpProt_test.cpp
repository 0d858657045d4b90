#include "transport/HttpProt.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <unistd.h>

#include "platform/rtl/sysutils.h"
#include "tests/support/LoopbackServer.h"
#include "tests/support/MessagePump.h"
#include "tests/support/loopback.h"
#include "tests/support/manual_clock.h"
#include "tests/support/run_program.h"
#include "transport/StdSockDownloader.h"

namespace {

using vxtest::LoopbackNginx;

// Reads one request header block from fd.
std::string ReadRequest(int fd) {
  std::string req;
  char c;
  while (req.find("\r\n\r\n") == std::string::npos && ::read(fd, &c, 1) == 1) req += c;
  return req;
}

// A server that answers every request of a connection with the replies in order.
LoopbackServer::Script Replies(std::vector<std::string> replies, std::vector<std::string>* requests = nullptr) {
  return [replies, requests](int fd) {
    for (const std::string& r : replies) {
      const std::string req = ReadRequest(fd);
      if (req.empty()) return;
      if (requests) requests->push_back(req);
      SendAll(fd, r);
    }
    RecvUntilClosed(fd, 2000);
  };
}

std::string CurlGet(const std::string& url, const TempFolder& dir) {
  const std::string out = dir / "curl.out";
  vxtest::Run({"curl", "-s", "-o", out, url});
  return ReadFileBytes(out);
}

struct Recorder {
  std::vector<std::string> events;
  void Attach(THttpCli& c) {
    c.OnHeaderBegin = TNotifyEvent::FromFunction([this](TObject*) { events.push_back("HeaderBegin"); });
    c.OnHeaderEnd = TNotifyEvent::FromFunction([this](TObject*) { events.push_back("HeaderEnd"); });
    c.OnDocBegin = TNotifyEvent::FromFunction([this](TObject*) { events.push_back("DocBegin"); });
    c.OnDocEnd = TNotifyEvent::FromFunction([this](TObject*) { events.push_back("DocEnd"); });
    c.OnLocationChange = TNotifyEvent::FromFunction([this](TObject*) { events.push_back("LocationChange"); });
    c.OnRequestDone = THttpRequestDone::FromFunction(
        [this](TObject*, THttpRequest, Word e) { events.push_back("RequestDone" + std::to_string(e)); });
  }
};

class HttpCliTest : public ::testing::Test {
 protected:
  LocalOnlyResolver resolver;
  TempFolder www, local;
  THttpCli http{nullptr};
  TMemoryStream body;
  HttpCliTest() { http.RcvdStream = &body; }
  std::string Body() { return std::string(static_cast<const char*>(body.Memory()), size_t(body.Size())); }
  void GetUrl(const std::string& url) {
    body.SetSize(0);
    http.URL = url;
    http.Get();
  }
};

TEST_F(HttpCliTest, DownloadsByteExactLikeCurlAndReusesTheConnection) {
  const std::string a = vxtest::WriteRandomFile(www / "a.bin", 3 << 20, 1);
  vxtest::WriteRandomFile(www / "b.bin", 70001, 2);
  LoopbackNginx nginx(www.Path());
  Recorder rec;
  rec.Attach(http);
  http.SetRequestVer("1.1");
  http.Connection = "Keep-Alive";
  GetUrl(nginx.HttpUrl("/a.bin"));
  EXPECT_EQ(http.StatusCode(), 200);
  EXPECT_EQ(http.ContentLength(), 3 << 20);
  EXPECT_TRUE(Body() == a) << "body of " << body.Size() << " bytes differs";
  EXPECT_TRUE(Body() == CurlGet(nginx.HttpUrl("/a.bin"), local)) << "body of " << body.Size() << " bytes differs";
  PumpFor(50);
  EXPECT_EQ(rec.events, (std::vector<std::string>{"HeaderBegin", "HeaderEnd", "DocBegin", "DocEnd", "RequestDone0"}));
  GetUrl(nginx.HttpUrl("/b.bin"));
  EXPECT_TRUE(Body() == ReadFileBytes(www / "b.bin")) << "body of " << body.Size() << " bytes differs";
  const auto log = nginx.AccessLog(3);
  ASSERT_GE(log.size(), 3u);
  EXPECT_EQ(log[0].connection, log[2].connection) << "second request on the kept connection";
  EXPECT_EQ(log[2].connection_requests, 2);
  EXPECT_EQ(log[0].request, "GET /a.bin HTTP/1.1");
}

TEST_F(HttpCliTest, HttpOneZeroClosesAndNotFoundRaises) {
  vxtest::WriteRandomFile(www / "x.txt", 10, 3);
  LoopbackNginx nginx(www.Path());
  GetUrl(nginx.HttpUrl("/x.txt"));
  EXPECT_TRUE(Body() == ReadFileBytes(www / "x.txt")) << "body of " << body.Size() << " bytes differs";
  try {
    GetUrl(nginx.HttpUrl("/missing"));
    FAIL() << "no exception";
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode(), 404);
    EXPECT_EQ(http.StatusCode(), 404);
  }
  const auto log = nginx.AccessLog(2);
  ASSERT_GE(log.size(), 2u);
  EXPECT_NE(log[0].connection, log[1].connection);
}

TEST_F(HttpCliTest, ReadsChunkedNoLengthAndFollowsRelocations) {
  vxtest::OddServer odd;
  GetUrl(odd.Url("/chunked/25000"));
  EXPECT_TRUE(Body() == vxtest::OddServer::Body(25000)) << "body of " << body.Size() << " bytes differs";
  EXPECT_TRUE(Body() == CurlGet(odd.Url("/chunked/25000"), local)) << "body of " << body.Size() << " bytes differs";
  GetUrl(odd.Url("/nolength/7777"));
  EXPECT_TRUE(Body() == vxtest::OddServer::Body(7777)) << "body of " << body.Size() << " bytes differs";
  EXPECT_EQ(http.ContentLength(), -1);
  GetUrl(odd.Url("/redirect"));
  EXPECT_TRUE(Body() == vxtest::OddServer::Body(10)) << "body of " << body.Size() << " bytes differs";
  EXPECT_GE(http.LocationChangeCurCount(), 1);
}

TEST_F(HttpCliTest, RelocationChainOnKeptConnectionAndItsLimit) {
  std::vector<std::string> replies;
  for (int i = 0; i < 6; ++i)
    replies.push_back("HTTP/1.1 302 Found\r\nLocation: /r" + std::to_string(i + 1) + "\r\nContent-Length: 0\r\n\r\n");
  replies.push_back("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
  std::vector<std::string> requests;
  LoopbackServer server(Replies(replies, &requests));
  http.SetRequestVer("1.1");
  GetUrl("http://127.0.0.1:" + server.PortText() + "/dir/page.htm?x=/y");
  EXPECT_EQ(http.StatusCode(), 302) << "the sixth relocation is refused";
  EXPECT_EQ(http.LocationChangeCurCount(), 6);
  EXPECT_EQ(server.Accepted(), 1);
  ASSERT_EQ(requests.size(), 6u);
  EXPECT_EQ(requests[5].substr(0, 12), "GET /r5 HTTP");

  LoopbackServer server2(Replies(replies));
  http.OnLocationChangeExceeded =
      TLocationChangeExceeded::FromFunction([](TObject*, Integer, bool& allow) { allow = true; });
  GetUrl("http://127.0.0.1:" + server2.PortText() + "/");
  EXPECT_EQ(http.StatusCode(), 200);
  EXPECT_TRUE(Body() == "ok") << "body of " << body.Size() << " bytes differs";
}

TEST_F(HttpCliTest, RelativeLocationAndCredentialsStayWithTheirHost) {
  std::vector<std::string> other;
  LoopbackServer target(Replies({"HTTP/1.1 401 No\r\nWWW-Authenticate: Basic realm=\"x\"\r\nContent-Length: 0\r\n\r\n"},
                                &other));
  std::vector<std::string> first;
  LoopbackServer origin(Replies(
      {"HTTP/1.1 302 Found\r\nLocation: other.htm\r\nContent-Length: 0\r\n\r\n",
       "HTTP/1.1 302 Found\r\nLocation: http://localhost:" + target.PortText() + "/x\r\nContent-Length: 0\r\n\r\n"},
      &first));
  http.SetRequestVer("1.1");
  http.ServerAuth = authBasic;
  GetUrl("http://user:secret@127.0.0.1:" + origin.PortText() + "/dir/page.htm?x=/y");
  ASSERT_EQ(first.size(), 2u);
  EXPECT_NE(first[0].find("Authorization: Basic dXNlcjpzZWNyZXQ="), std::string::npos);
  EXPECT_EQ(first[1].substr(0, 22), "GET /dir/other.htm HTT");
  EXPECT_EQ(http.StatusCode(), 401);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0].find("Authorization"), std::string::npos) << other[0];
}

TEST_F(HttpCliTest, BasicAuthenticationRepeatsOnceThenReturns401) {
  std::vector<std::string> requests;
  const std::string deny = "HTTP/1.1 401 Denied\r\nWWW-Authenticate: Basic realm=\"r\"\r\nContent-Length: 0\r\n\r\n";
  LoopbackServer server(Replies({deny, deny}, &requests));
  http.SetRequestVer("1.1");
  GetUrl("http://u:p@127.0.0.1:" + server.PortText() + "/");
  EXPECT_EQ(http.StatusCode(), 401);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].find("Authorization"), std::string::npos);
  EXPECT_NE(requests[1].find("Authorization: Basic dTpw"), std::string::npos);
}

TEST_F(HttpCliTest, InterimRepliesAndExactRequestBytes) {
  std::vector<std::string> requests;
  LoopbackServer server(Replies(
      {"HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\nContent-Length: 5\r\nConnection: close\r\n\r\nhello"},
      &requests));
  Recorder rec;
  rec.Attach(http);
  http.Agent = "A";
  http.Accept = "*/*";
  GetUrl("http://127.0.0.1:" + server.PortText() + "/p");
  EXPECT_TRUE(Body() == "hello") << "body of " << body.Size() << " bytes differs";
  EXPECT_EQ(std::count(rec.events.begin(), rec.events.end(), "HeaderBegin"), 1);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0], "GET /p HTTP/1.0\r\nAccept: */*\r\nUser-Agent: A\r\nHost: 127.0.0.1:" + server.PortText() +
                             "\r\n\r\n");
}

// Every broken reply ends Get with an exception naming the fault, never with success.
TEST_F(HttpCliTest, MalformedRepliesFail) {
  struct Case {
    std::string reply;
    Word code;
    int64_t maxBody = -1;
  };
  const std::vector<Case> cases = {
      {"", httperrIncomplete},
      {"garbage\r\n\r\n", httperrBadReply},
      {"HTTP/1.1 2x0 OK\r\n\r\n", httperrBadReply},
      {"HTTP/1.1\r\n\r\n", httperrBadReply},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nshort", httperrIncomplete},
      {"HTTP/1.1 200 OK\r\nContent-Length: 10\r\nContent-Length: 12\r\n\r\n0123456789", httperrBadReply},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhel", httperrIncomplete},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nFFFFFFFFFFFFFFFFF\r\n", httperrBadReply},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n", httperrBadReply},
      {"HTTP/1.1 200 OK\r\n" + std::string(9000, 'a') + "\r\n\r\n", httperrHeaderTooLarge},
      // The last transfer coding frames the body, also on a folded line.
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, chunked\r\n\r\n5\r\nhel", httperrIncomplete},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip,\r\n chunked\r\n\r\nzz\r\n", httperrBadReply},
      // An interim reply of either version is no final one.
      {"HTTP/1.0 100 Continue\r\n\r\n", httperrIncomplete},
      // A length frames the body of a relocation too.
      {"HTTP/1.1 302 Found\r\nLocation: /x\r\nContent-Length: 10\r\n\r\nmov", httperrIncomplete},
      // Bodies larger than the caller takes, announced or not.
      {"HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n", httperrBodyTooLarge, 10},
      {"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n6\r\n012345\r\n6\r\n678901\r\n", httperrBodyTooLarge, 10},
      {"HTTP/1.0 200 OK\r\n\r\n01234567890", httperrBodyTooLarge, 10},
  };
  for (const Case& c : cases) {
    http.MaxBodySize = c.maxBody;
    LoopbackServer server([&c](int fd) {
      ReadRequest(fd);
      SendAll(fd, c.reply);
    });
    try {
      GetUrl("http://127.0.0.1:" + server.PortText() + "/");
      ADD_FAILURE() << "no exception for " << c.reply.substr(0, 60);
    } catch (const EHttpException& e) {
      EXPECT_EQ(e.ErrorCode(), c.code) << c.reply.substr(0, 60) << ": " << e.Message();
    }
    EXPECT_EQ(http.State(), httpReady);
  }
  // Many header lines are refused too.
  std::string many = "HTTP/1.1 200 OK\r\n";
  for (int i = 0; i < kHttpMaxHeaderLines + 5; ++i) many += "X: y\r\n";
  LoopbackServer server([&many](int fd) {
    ReadRequest(fd);
    SendAll(fd, many + "\r\n");
  });
  try {
    GetUrl("http://127.0.0.1:" + server.PortText() + "/");
    ADD_FAILURE();
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode(), httperrHeaderTooLarge);
  }
}

TEST_F(HttpCliTest, ChunkedBodyWithLengthAndExtensions) {
  LoopbackServer server([](int fd) {
    ReadRequest(fd);
    SendAll(fd, "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\nContent-Length: 3\r\n\r\n"
                "5;ext=1\r\nhello\r\n1A\r\nabcdefghijklmnopqrstuvwxyz\r\n0\r\nTrailer: x\r\n\r\n");
  });
  GetUrl("http://127.0.0.1:" + server.PortText() + "/");
  EXPECT_TRUE(Body() == "helloabcdefghijklmnopqrstuvwxyz") << "body of " << body.Size() << " bytes differs";
  EXPECT_EQ(http.RcvdCount(), 31);
}

TEST_F(HttpCliTest, ATransferBelowTheLowSpeedLimitFailsByTheClock) {
  TManualClock clock;
  // Ten bytes, then the clock goes on a second at a time until the client closes.
  LoopbackServer server([&clock](int fd) {
    ReadRequest(fd);
    SendAll(fd, "HTTP/1.0 200 OK\r\n\r\n0123456789");
    pollfd p{fd, POLLIN, 0};
    do clock.AdvanceMs(1000);
    while (poll(&p, 1, 10) == 0);
  });
  http.LowSpeedLimit = 2;
  http.LowSpeedTime = 30;
  try {
    GetUrl("http://127.0.0.1:" + server.PortText() + "/");
    ADD_FAILURE();
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode(), httperrTooSlow);
  }
}

TEST_F(HttpCliTest, StalledServerTimesOut) {
  vxtest::OddServer odd;
  http.CtrlSocket()->SetTimeout(300);
  try {
    GetUrl(odd.Url("/stall/1000/100"));
    ADD_FAILURE();
  } catch (const EHttpException& e) {
    EXPECT_EQ(e.ErrorCode(), httperrTimeout);
  }
}

TEST(StdSockDownloaderTest, DownloadsRefusesHttpsAndReports404) {
  LocalOnlyResolver resolver;
  TempFolder www, local;
  const std::string a = vxtest::WriteRandomFile(www / "a.bin", 100000, 5);
  LoopbackNginx nginx(www.Path());
  TStdSockDownloader d;
  std::vector<std::string> events;
  d.SetOnBeginWork(TStdWorkEvent::FromFunction([&](TObject*, Int64 n) { events.push_back("B" + std::to_string(n)); }));
  d.SetOnEndWork(TStdWorkEvent::FromFunction([&](TObject*, Int64 n) { events.push_back("E" + std::to_string(n)); }));
  d.SetURL(nginx.HttpUrl("/a.bin"));
  d.SetDestFileName(local / "a.bin");
  d.Download();
  EXPECT_TRUE(ReadFileBytes(local / "a.bin") == a);
  EXPECT_EQ(d.GetStatusCode(), 200);
  EXPECT_EQ(events, (std::vector<std::string>{"B100000", "E100000"}));
  EXPECT_EQ(d.ReceivedCount(), 100000);

  d.Reset();
  d.SetURL(nginx.HttpUrl("/none"));
  d.SetDestFileName(local / "none");
  EXPECT_THROW(d.Download(), EHttpException);
  EXPECT_EQ(d.GetStatusCode(), 404);

  d.Reset();
  d.SetURL("https://127.0.0.1/x");
  d.SetDestFileName(local / "s");
  try {
    d.Download();
    ADD_FAILURE();
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Socket library does not support SSL: https://127.0.0.1/x");
  }
  EXPECT_FALSE(FileExists(local / "s"));
}

}  // namespace

namespace {

class HttpCliProxyTest : public HttpCliTest {
 protected:
  void SetUp() override {
    a = vxtest::WriteRandomFile(www / "a.bin", 200000, 9);
  }
  std::string a;
};

TEST_F(HttpCliProxyTest, ThroughTinyproxyPlainAndWithBasic) {
  LoopbackNginx nginx(www.Path());
  vxtest::LoopbackProxy open;
  http.Proxy = open.Host();
  http.ProxyPort = std::to_string(open.Port());
  GetUrl(nginx.HttpUrl("/a.bin"));
  EXPECT_TRUE(Body() == a);

  vxtest::LoopbackProxy guarded("pu", "pp");
  http.ProxyPort = std::to_string(guarded.Port());
  GetUrl(nginx.HttpUrl("/a.bin"));
  EXPECT_EQ(http.StatusCode(), 407) << "refused without credentials, returned without an exception";
  http.ProxyUsername = "pu";
  http.ProxyPassword = "pp";
  GetUrl(nginx.HttpUrl("/a.bin"));
  EXPECT_EQ(http.StatusCode(), 200);
  EXPECT_TRUE(Body() == a);
  http.ProxyPassword = "wrong";
  GetUrl(nginx.HttpUrl("/a.bin"));
  // A refused second try returns the proxy's status (tinyproxy answers a wrong password
  // with 401).
  EXPECT_TRUE(http.StatusCode() == 407 || http.StatusCode() == 401) << http.StatusCode();
}

TEST_F(HttpCliProxyTest, NtlmAndBasicToSquid) {
  LoopbackNginx nginx(www.Path());
  vxtest::LoopbackSquid squid;
  http.Proxy = squid.Host();
  http.ProxyPort = std::to_string(squid.Port());
  http.ProxyUsername = "alice";
  http.ProxyPassword = "secret";
  // Offered NTLM and Basic, the client answers with NTLM.
  GetUrl(nginx.HttpUrl("/a.bin"));
  EXPECT_EQ(http.StatusCode(), 200);
  EXPECT_TRUE(Body() == a);
  EXPECT_EQ(http.ProxyAuthNTLMState(), ntlmDone);

  http.SetOptions(THttpCliOptions{httpoNoNTLMAuth});
  http.ProxyAuth = authBasic;
  GetUrl(nginx.HttpUrl("/a.bin"));
  EXPECT_EQ(http.StatusCode(), 200);
  EXPECT_TRUE(Body() == a);
  EXPECT_EQ(http.ProxyAuthBasicState(), basicDone);
  const std::string log = squid.AccessLog();
  EXPECT_NE(log.find("TCP_MISS/200"), std::string::npos) << log;
  EXPECT_NE(log.find(" alice "), std::string::npos) << log;
}

}  // namespace
