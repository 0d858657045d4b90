// URL splitting, the hexadecimal helpers and the content-coding list.
#include <gtest/gtest.h>

#include <clocale>
#include <string>

#include "transport/HttpContCod.h"
#include "transport/SockUrl.h"

namespace {

struct Parts {
  std::string proto, user, pass, host, port, path;
  bool operator==(const Parts&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Parts& p) {
  return os << "{" << p.proto << "|" << p.user << "|" << p.pass << "|" << p.host << "|" << p.port << "|" << p.path
            << "}";
}
Parts Split(std::string_view url, std::string base = {}) {
  Parts p;
  p.path = std::move(base);
  SplitURL(url, p.proto, p.user, p.pass, p.host, p.port, p.path);
  return p;
}

TEST(SplitURL, AbsoluteUrls) {
  EXPECT_EQ(Split("http://kim:secret@Example.com:8080/dir/f.cgi?a=1&b=2"),
            (Parts{"http", "kim", "secret", "Example.com", "8080", "/dir/f.cgi?a=1&b=2"}));
  EXPECT_EQ(Split("HTTPS://Host.Name/x"), (Parts{"https", "", "", "Host.Name", "", "/x"}));
  EXPECT_EQ(Split("http://user@h/"), (Parts{"http", "user", "", "h", "", "/"}));
  EXPECT_EQ(Split("http://h:81"), (Parts{"http", "", "", "h", "81", ""}));
  EXPECT_EQ(Split("ftp+x.y-z://h"), (Parts{"ftp+x.y-z", "", "", "h", "", ""}));
  // A colon inside the user information is not a port.
  EXPECT_EQ(Split("http://u:p@h/a"), (Parts{"http", "u", "p", "h", "", "/a"}));
}

TEST(SplitURL, SchemeLessTexts) {
  EXPECT_EQ(Split("host?q=1"), (Parts{"", "", "", "host", "", "?q=1"}));
  EXPECT_EQ(Split("/only/a/path"), (Parts{"http", "", "", "", "", "/only/a/path"}));
  EXPECT_EQ(Split("//h:90/p"), (Parts{"http", "", "", "h", "90", "/p"}));
  EXPECT_EQ(Split("http:/rel"), (Parts{"http", "", "", "", "", "/rel"}));
  EXPECT_EQ(Split("mailto:kim@example.com"), (Parts{"mailto", "kim", "", "example.com", "", ""}));
  EXPECT_EQ(Split("host:99"), (Parts{"", "", "", "host", "99", ""}));
  // Characters outside the scheme set: not a scheme, the whole text is split.
  EXPECT_EQ(Split("my_scheme://h/p"), (Parts{"http", "", "", "my_scheme", "", "//h/p"}));
  EXPECT_EQ(Split("a b://h"), (Parts{"http", "", "", "a b", "", "//h"}));
  EXPECT_EQ(Split(""), Parts{});
}

TEST(SplitURL, RelativeNamesResolveAgainstTheEntryPath) {
  const std::string base = "/d1/d2/file.html";
  EXPECT_EQ(Split("./other.html", base), (Parts{"", "", "", "", "", "/d1/d2/other.html"}));
  EXPECT_EQ(Split("../other.html", base), (Parts{"", "", "", "", "", "/d1/other.html"}));
  EXPECT_EQ(Split("../../x", base), (Parts{"", "", "", "", "", "/x"}));
  EXPECT_EQ(Split("../../../../x", base).path, "/x");
  EXPECT_EQ(Split("./x", "").path, "/x");
  // An absolute URL ignores the entry path.
  EXPECT_EQ(Split("http://h/new", base).path, "/new");
}

TEST(SockUrlHelpers, HexDigitsAndPositionsFromEitherEnd) {
  for (char c : std::string("0123456789abcdefABCDEF")) EXPECT_TRUE(IsHexDigitChar(c)) << c;
  for (char c : std::string("gG/:@` \0", 8)) EXPECT_FALSE(IsHexDigitChar(c)) << int(c);
  EXPECT_EQ(HexDigitValue('0'), 0);
  EXPECT_EQ(HexDigitValue('9'), 9);
  EXPECT_EQ(HexDigitValue('a'), 10);
  EXPECT_EQ(HexDigitValue('F'), 15);

  EXPECT_EQ(PosFromEnd("/", "/a/b/c", -1), 5);
  EXPECT_EQ(PosFromEnd("/", "/a/b/c", -3), 1);
  EXPECT_EQ(PosFromEnd("/", "/a/b/c", -4), 0);
  EXPECT_EQ(PosFromEnd("/", "/a/b/c", 2), 3);
  EXPECT_EQ(PosFromEnd("/", "/a/b/c", 4), 0);
  EXPECT_EQ(PosFromEnd("/", "/a/b/c", 0), 0);
  EXPECT_EQ(PosFromEnd("ab", "abab", -1), 3);
  EXPECT_EQ(PosFromEnd("abc", "ab", -1), 0);
}

// A test coding that upper-cases what passes through it, and one that tags its output.
class THttpContentCodingUpper : public THttpContentCoding {
  VX_CLASS(THttpContentCodingUpper, THttpContentCoding)

 public:
  using THttpContentCoding::THttpContentCoding;
  Integer WriteBuffer(const void* Buffer, Integer Count) override {
    std::string s(static_cast<const char*>(Buffer), size_t(Count));
    for (auto& c : s) c = char(toupper(static_cast<unsigned char>(c)));
    return FOutputWriteBuffer(s.data(), Integer(s.size()));
  }
  void Complete() override { ++completed; }
  static inline int completed = 0;
};

class TTagCoding : public THttpContentCoding {
  VX_CLASS(TTagCoding, THttpContentCoding)

 public:
  using THttpContentCoding::THttpContentCoding;
  static std::string GetCoding(TClass) { return "tag"; }
  Integer WriteBuffer(const void* Buffer, Integer Count) override {
    const std::string s = "<" + std::string(static_cast<const char*>(Buffer), size_t(Count)) + ">";
    return FOutputWriteBuffer(s.data(), Integer(s.size()));
  }
};

class TMisnamedCoding : public THttpContentCoding {
  VX_CLASS(TMisnamedCoding, THttpContentCoding)

 public:
  using THttpContentCoding::THttpContentCoding;
  Integer WriteBuffer(const void*, Integer Count) override { return Count; }
};

struct Sink {
  std::string client;
  TMemoryStream body;
  TStream* bodyVar = &body;
  std::string Stream() { return std::string(static_cast<const char*>(body.Memory()), size_t(body.Size())); }
  THttpContCodHandler handler{&bodyVar, [this](const void* b, Integer n) {
                                client.append(static_cast<const char*>(b), size_t(n));
                                return n;
                              }};
  void Write(std::string_view s) { handler.WriteBuffer(s.data(), Integer(s.size())); }
};

TEST(ContentCoding, TokensComeFromClassNamesOrOverrides) {
  EXPECT_EQ(THttpContentCodingClassInfo::Of<THttpCCodIdentity>()->Coding(), "identity");
  EXPECT_EQ(THttpContentCodingClassInfo::Of<THttpCCodStar>()->Coding(), "*");
  EXPECT_EQ(THttpContentCodingClassInfo::Of<THttpContentCodingUpper>()->Coding(), "Upper");
  try {
    THttpContentCodingClassInfo::Of<TMisnamedCoding>()->Coding();
    FAIL();
  } catch (const EHttpContentCodingException& e) {
    EXPECT_EQ(e.Message(), "GetCoding must be overriden in TMisnamedCoding");
  }
}

TEST(ContentCoding, DefaultListAdvertisesNothingAndDecodesNothing) {
  Sink s;
  EXPECT_EQ(s.handler.HeaderText(), "");
  s.handler.SetEnabled(true);
  EXPECT_EQ(s.handler.HeaderText(), "");  // identity and * both have quality 0
  EXPECT_FALSE(s.handler.Prepare("gzip"));
  EXPECT_EQ(s.handler.DecoderCount(), 0);
  s.Write("body");
  EXPECT_EQ(s.client, "body");
  EXPECT_EQ(s.Stream(), "body");
  s.bodyVar = nullptr;  // no stream: the client alone gets the bytes
  s.Write("more");
  EXPECT_EQ(s.client, "bodymore");
  EXPECT_EQ(s.Stream(), "body");
}

TEST(ContentCoding, QualitiesAreWrittenUnlessExactlyOneCodingIsUsable) {
  std::setlocale(LC_NUMERIC, "de_DE.UTF-8");  // a decimal comma must not leak in
  Sink s;
  s.handler.SetEnabled(true);
  auto& items = s.handler.Items();
  ASSERT_GE(items.size(), 2u);
  items[0].Quality = 1.0f;
  items[1].Quality = 0.5f;
  s.handler.SetUseQuality(true);
  for (size_t i = 2; i < items.size(); ++i) items[i].Enabled = false;
  EXPECT_EQ(s.handler.HeaderText(), "identity;q=1, *;q=0.5");
  // Cached until UseQuality changes.
  items[1].Enabled = false;
  EXPECT_EQ(s.handler.HeaderText(), "identity;q=1, *;q=0.5");
  s.handler.SetUseQuality(false);
  s.handler.SetUseQuality(true);
  EXPECT_EQ(s.handler.HeaderText(), "identity");  // one usable coding: no quality
  items[0].Enabled = false;
  s.handler.SetUseQuality(false);
  s.handler.SetUseQuality(true);
  EXPECT_EQ(s.handler.HeaderText(), "");
  items[0].Enabled = items[1].Enabled = true;
  items[1].Quality = 0.1234f;
  s.handler.SetUseQuality(false);
  EXPECT_EQ(s.handler.HeaderText(), "identity, *");
  s.handler.SetUseQuality(true);
  EXPECT_EQ(s.handler.HeaderText(), "identity;q=1, *;q=0.123");
  std::setlocale(LC_NUMERIC, "C");
}

TEST(ContentCoding, ChainOrderFollowsTheHeaderAndFailureRestoresDirectOutput) {
  static bool registered = [] {
    ContCodingsRegistry().RegisterCoding(THttpContentCodingClassInfo::Of<THttpContentCodingUpper>(), 0);
    ContCodingsRegistry().RegisterCoding(THttpContentCodingClassInfo::Of<TTagCoding>(), 0);
    return true;
  }();
  ASSERT_TRUE(registered);
  EXPECT_EQ(ContCodingsRegistry().FindCoding("UPPER"), THttpContentCodingClassInfo::Of<THttpContentCodingUpper>());

  Sink s;
  s.handler.SetEnabled(true);
  // "upper, tag": tag was applied last by the server, so it decodes first.
  ASSERT_TRUE(s.handler.Prepare("upper, tag"));
  EXPECT_EQ(s.handler.DecoderCount(), 2);
  s.Write("ab");
  EXPECT_EQ(s.client, "<AB>");
  EXPECT_EQ(s.Stream(), "<AB>");
  THttpContentCodingUpper::completed = 0;
  s.handler.Complete();
  EXPECT_EQ(THttpContentCodingUpper::completed, 1);

  EXPECT_FALSE(s.handler.Prepare("tag, br"));
  EXPECT_EQ(s.handler.DecoderCount(), 0);
  s.client.clear();
  s.Write("x");
  EXPECT_EQ(s.client, "x");

  // Identity and * decode by passing bytes through.
  ASSERT_TRUE(s.handler.Prepare("identity, *"));
  s.client.clear();
  s.Write("same");
  EXPECT_EQ(s.client, "same");

  // Switched off, a Content-Encoding is not decoded at all.
  s.handler.SetEnabled(false);
  EXPECT_TRUE(s.handler.Prepare("tag"));
  EXPECT_EQ(s.handler.DecoderCount(), 0);
}

}  // namespace
