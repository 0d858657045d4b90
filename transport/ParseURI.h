// An http or https address taken apart: scheme, user information, host, port and path.
// The record also remembers the host of the address parsed before and that address
// rebuilt, which the web agent sends as the referrer of its next request.
#pragma once

#include <string>

#include "platform/rtl/system.h"

class TURI : public TObject {
  VX_CLASS(TURI, TObject)

 public:
  // Takes Address apart ("scheme://user:password@host:port/path", every part but the
  // host optional) and returns true when a host resulted. The user information is
  // looked for only before the first "/" of the address; a port that is not a decimal
  // number of at most 65535 gives no host.
  bool Parse(const std::string& Address);

  // Upper case; "HTTP" when the address names none.
  const std::string& Scheme() const { return scheme_; }
  bool Secure() const { return secure_; }
  const std::string& Host() const { return host_; }
  // 443 for HTTPS and 80 otherwise, when the address names none.
  Integer Port() const { return port_; }
  // "anonymous" and "ZQNolt" when the address names none.
  const std::string& UserName() const { return user_name_; }
  const std::string& Password() const { return password_; }
  // "/" when the address has none.
  const std::string& Path() const { return path_; }
  // The host before the last Parse, and the address it had, rebuilt as
  // SCHEME://host[:port]/path (without user information, which is not passed on).
  const std::string& PreviousHost() const { return previous_host_; }
  const std::string& Referrer() const { return referrer_; }

 private:
  std::string scheme_ = "HTTP";
  bool secure_ = false;
  std::string host_;
  Integer port_ = 0;
  std::string user_name_ = "anonymous";
  std::string password_ = "ZQNolt";
  std::string path_ = "/";
  std::string previous_host_;
  std::string referrer_;
};
