#include "transport/ParseURI.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseURITest, AddressesComeApart) {
  struct Case {
    std::string address, scheme, user, password, host;
    Integer port;
    std::string path;
    bool secure;
  } cases[] = {
      {"https://u:p@h:8443/a/b", "HTTPS", "u", "p", "h", 8443, "/a/b", true},
      {"h", "HTTP", "anonymous", "ZQNolt", "h", 80, "/", false},
      {"hTtPs://h", "HTTPS", "anonymous", "ZQNolt", "h", 443, "/", true},
      {"http://user@h:81/x?y=1", "HTTP", "user", "ZQNolt", "h", 81, "/x?y=1", false},
      {"http://:@h/", "HTTP", "", "", "h", 80, "/", false},
      {"ftp://h:/f", "FTP", "anonymous", "ZQNolt", "h", 80, "/f", false},
      // An "@" in the path is part of the path, not user information.
      {"http://h/files/a@b.cab", "HTTP", "anonymous", "ZQNolt", "h", 80, "/files/a@b.cab", false},
      {"http://u:p@h/a@b", "HTTP", "u", "p", "h", 80, "/a@b", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    TURI uri;
    EXPECT_TRUE(uri.Parse(c.address));
    EXPECT_EQ(uri.Scheme(), c.scheme);
    EXPECT_EQ(uri.Secure(), c.secure);
    EXPECT_EQ(uri.UserName(), c.user);
    EXPECT_EQ(uri.Password(), c.password);
    EXPECT_EQ(uri.Host(), c.host);
    EXPECT_EQ(uri.Port(), c.port);
    EXPECT_EQ(uri.Path(), c.path);
  }
}

TEST(ParseURITest, NoHostOrABadPortGivesFalse) {
  for (const char* address : {"", "http://", "http:///x", "https://u:p@/x", "h:80x/", "h:99999", "h:-1",
                              "h:123456/", "h: 80"}) {
    SCOPED_TRACE(address);
    TURI uri;
    EXPECT_FALSE(uri.Parse(address));
    EXPECT_EQ(uri.Host(), "");
  }
  TURI uri;
  EXPECT_TRUE(uri.Parse("h:65535"));
  EXPECT_EQ(uri.Port(), 65535);
}

TEST(ParseURITest, TheAddressBeforeIsRebuiltAsReferrer) {
  TURI uri;
  uri.Parse("http://first/a");
  EXPECT_EQ(uri.PreviousHost(), "");
  EXPECT_EQ(uri.Referrer(), "");
  uri.Parse("https://u:secret@second/b/c");
  EXPECT_EQ(uri.PreviousHost(), "first");
  EXPECT_EQ(uri.Referrer(), "HTTP://first/a");
  // The scheme in upper case, the port when it is not 80, and no user information.
  uri.Parse("http://third:8080/d");
  EXPECT_EQ(uri.PreviousHost(), "second");
  EXPECT_EQ(uri.Referrer(), "HTTPS://second:443/b/c");
  uri.Parse("third");
  EXPECT_EQ(uri.Referrer(), "HTTP://third:8080/d");
  // A secure address on port 80 is rebuilt with it, so that it reads back as the same server.
  uri.Parse("https://fifth:80/e");
  uri.Parse("third");
  EXPECT_EQ(uri.Referrer(), "HTTPS://fifth:80/e");
  // An address without a host forgets the host, and the next one has no new referrer.
  EXPECT_FALSE(uri.Parse("http:///x"));
  uri.Parse("http://fourth/");
  EXPECT_EQ(uri.PreviousHost(), "");
  EXPECT_EQ(uri.Referrer(), "HTTP://third/");
}

}  // namespace
