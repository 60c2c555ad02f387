/*
 * Sends requests through http_send to a FakeDiscogs server on this machine and checks both sides:
 * the outcome the caller gets and the requests the server recorded. Rules given to the fake set
 * the reply for chosen paths, while the /releases paths are answered with status 200 without a
 * rule. Limits, default headers and the CA file belong to the client, so a test that needs other
 * ones makes another client. The status texts and the query builder are checked without a server.
 */
#include "net/http_client.hpp"

#include <gtest/gtest.h>

#include <cstdlib>

#include "support/discogs_fake.hpp"

using namespace tovenal_desktop_lib;
using namespace tovenal_desktop_lib::net;
using test_support::FakeDiscogs;

namespace {

// Throws instead of asserting, because the ASSERT macros of GoogleTest need a function that
// returns void. GoogleTest reports the exception as a failure of the running test.
HttpClient client_or_die(HttpClientOptions options = {}) {
  auto c = make_http_client(std::move(options));
  if (!c) throw std::runtime_error(c.error());
  return std::move(*c);
}

HttpRequest get(std::string url, std::vector<Header> headers = {}) {
  HttpRequest r;
  r.url = std::move(url);
  r.headers = std::move(headers);
  return r;
}

TEST(HttpClient, ReadsStatusHeadersAndBodyAndReusesItsHandle) {
  FakeDiscogs fake(json{{"rules", json::array({{{"path", "/teapot"},
                                                {"status", 418},
                                                {"headers", {{"X-Mixed-Case", "  padded  "}, {"x-twice", "a"}}},
                                                {"body", "short and stout"}}})}});
  HttpClient client = client_or_die();
  // The second round goes through the same client, so anything the first reply left behind in it,
  // such as a doubled body or old headers, would show here.
  for (int round = 0; round < 2; ++round) {
    HttpOutcome out = http_send(client, get(fake.base() + "/teapot"));
    ASSERT_TRUE(out.ok()) << out.error;
    EXPECT_EQ(out.response.status, 418);
    EXPECT_EQ(out.response.body, "short and stout");
    EXPECT_EQ(out.response.header("x-mixed-case"), "padded");
    // The body "short and stout" is 15 bytes long.
    EXPECT_EQ(out.response.header("content-length"), "15");
    EXPECT_FALSE(out.response.header("X-Mixed-Case").has_value());  // names are looked up lower-case
  }
  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_EQ(sent[0]["headers"]["user-agent"], "TovenalDesktop/0.1");
}

TEST(HttpClient, DefaultAndRequestHeadersAndAPostBody) {
  FakeDiscogs fake(json::object());
  HttpClientOptions options;
  options.user_agent = "Browser/1.0";
  options.default_headers = {{"Accept-Language", "es"}};
  HttpClient client = client_or_die(options);
  HttpRequest post = get(fake.base() + "/releases/1", {{"Content-Type", "application/json"}});
  post.method = "POST";
  post.body = R"({"a":1})";
  HttpOutcome out = http_send(client, post);
  ASSERT_TRUE(out.ok()) << out.error;
  auto sent = fake.requests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["method"], "POST");
  EXPECT_EQ(sent[0]["body"], R"({"a":1})");
  EXPECT_EQ(sent[0]["headers"]["accept-language"], "es");
  EXPECT_EQ(sent[0]["headers"]["content-type"], "application/json");
  EXPECT_EQ(sent[0]["headers"]["user-agent"], "Browser/1.0");
}

TEST(HttpClient, RefusesHeadersThatWouldSplitTheRequest) {
  FakeDiscogs fake(json::object());
  HttpClient client = client_or_die();
  // The cases are a line break in a value, a NUL in a value, a line break in a name, a colon in a
  // name, and an empty name. The value with the NUL is built with its length, 3, because a plain
  // literal would end at the NUL.
  for (const auto& header : std::vector<Header>{{"Authorization", "a\r\nX-Evil: 1"},
                                                {"Authorization", std::string("a\0b", 3)},
                                                {"Bad\nName", "x"},
                                                {"Na:me", "x"},
                                                {"", "x"}}) {
    HttpOutcome out = http_send(client, get(fake.base() + "/releases/1", {header}));
    EXPECT_EQ(out.failure, HttpFailure::Other);
  }
  EXPECT_EQ(http_send(client, get(fake.base() + "/releases/1\r\nX: y")).failure, HttpFailure::Other);
  // The refusals must come before anything is sent: an error returned after the request had gone
  // out would leave an entry here.
  EXPECT_TRUE(fake.requests().empty());

  HttpClientOptions bad;
  bad.default_headers = {{"X", "a\nb"}};
  // Default headers are checked when the client is made, so a bad one gives no client at all
  // instead of failing at each request.
  EXPECT_FALSE(make_http_client(bad).ok());
}

TEST(HttpClient, OnlyHttpAndHttpsAndTheTokenStaysOnItsHost) {
  FakeDiscogs fake(json::object());
  // The same server under another host name than the one in fake.base(). One fake can so record
  // both sides of a redirect that leaves its host.
  std::string other_host = "http://localhost:" + std::to_string(fake.port);
  fake.set_control(json::array({
      {{"path", "/to-file"}, {"status", 302}, {"headers", {{"Location", "file:///etc/hostname"}}}},
      {{"path", "/same-host"}, {"status", 302}, {"headers", {{"Location", "/releases/2"}}}},
      {{"path", "/other-host"}, {"status", 302}, {"headers", {{"Location", other_host + "/releases/3"}}}},
  }));
  HttpClient client = client_or_die();
  EXPECT_EQ(http_send(client, get("file:///etc/hostname")).failure, HttpFailure::Other);
  EXPECT_EQ(http_send(client, get(fake.base() + "/to-file")).failure, HttpFailure::Other);

  const Header auth{"Authorization", "Discogs token=secret"};
  HttpOutcome same = http_send(client, get(fake.base() + "/same-host", {auth}));
  ASSERT_TRUE(same.ok()) << same.error;
  EXPECT_EQ(same.response.status, 200);
  EXPECT_EQ(same.response.url, fake.base() + "/releases/2");
  HttpOutcome other = http_send(client, get(fake.base() + "/other-host", {auth}));
  ASSERT_TRUE(other.ok()) << other.error;
  EXPECT_EQ(other.response.status, 200);

  auto sent = fake.requests();
  // The five are /to-file, /same-host, /releases/2, /other-host and /releases/3, so indexes 2 and
  // 4 are the requests made by following a redirect. The direct file address never reaches the
  // server, and neither does the file target of /to-file.
  ASSERT_EQ(sent.size(), 5u);
  EXPECT_EQ(sent[2]["path"], "/releases/2");
  // The lookup has a default, so a missing header fails the comparison instead of being used as if
  // it were there.
  EXPECT_EQ(sent[2]["headers"].value("authorization", ""), "Discogs token=secret");
  EXPECT_EQ(sent[4]["path"], "/releases/3");
  EXPECT_FALSE(sent[4]["headers"].contains("authorization"));
}

TEST(HttpClient, BodyLimit) {
  FakeDiscogs fake(json::object());
  HttpClientOptions options;
  options.max_body_bytes = 64;
  HttpClient client = client_or_die(options);
  HttpOutcome out = http_send(client, get(fake.base() + "/releases/1"));
  EXPECT_EQ(out.failure, HttpFailure::TooLarge);
  EXPECT_EQ(out.error, "la respuesta supera el limite de 64 bytes");
  // The status arrived before the body passed the limit, and it stays readable although the
  // outcome is a failure.
  EXPECT_EQ(out.status_received, 200);

  // A request's own cap is the tighter one, and it is told in whole units.
  HttpClient roomy = client_or_die();
  HttpRequest capped = get(fake.base() + "/releases/1");
  // This client was made without a limit of its own in its options, so the refusal comes from the
  // request's cap. The same request then passes with a cap of 8 MiB, which shows that nothing but
  // the cap stood in the way.
  capped.max_body_bytes = 64;
  EXPECT_EQ(http_send(roomy, capped).failure, HttpFailure::TooLarge);
  capped.max_body_bytes = 8u << 20;
  EXPECT_TRUE(http_send(roomy, capped).ok());
}

TEST(HttpClient, TrustsTheCaFileOfItsOptions) {
  std::string dir = test_support::make_temp_dir("tovenal-tls");
  std::string cmd = "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=127.0.0.1 "
                    "-addext subjectAltName=IP:127.0.0.1 -keyout " +
                    dir + "/key.pem -out " + dir + "/cert.pem >/dev/null 2>&1";
  // Makes a self-signed certificate with the openssl command, which must be installed. The IP
  // address has to be in subjectAltName, since the client connects by address and the check
  // compares the certificate with it.
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  FakeDiscogs fake(json::object(), 60, dir + "/cert.pem", dir + "/key.pem");
  HttpClient plain = client_or_die();
  HttpOutcome untrusted = http_send(plain, get(fake.base() + "/releases/1"));
  EXPECT_EQ(untrusted.failure, HttpFailure::Other);

  // A self-signed certificate is its own issuer, so naming it as the CA file is enough for the
  // handshake that the plain client refused above.
  HttpClient client = client_or_die({.ca_file = dir + "/cert.pem"});
  HttpOutcome trusted = http_send(client, get(fake.base() + "/releases/1"));
  ASSERT_TRUE(trusted.ok()) << trusted.error;
  EXPECT_EQ(trusted.response.status, 200);
  std::filesystem::remove_all(dir);
}

TEST(HttpClient, StatusTextsHoldTheCode) {
  EXPECT_EQ(http_status_error_text(404, "https://x/y"), "HTTP status client error (404 Not Found) for url (https://x/y)");
  EXPECT_EQ(http_status_error_text(501, "u"), "HTTP status server error (501 Not Implemented) for url (u)");
  EXPECT_EQ(http_status_error_text(599, "u"), "HTTP status server error (599 <unknown status code>) for url (u)");
}

TEST(HttpClient, EveryStandardStatusHasItsReasonPhrase) {
  const std::vector<std::pair<long, std::string>> cases = {
      {100, "100 Continue"},         {101, "101 Switching Protocols"},
      {103, "103 Early Hints"},      {200, "200 OK"},
      {201, "201 Created"},          {203, "203 Non-Authoritative Information"},
      {204, "204 No Content"},       {206, "206 Partial Content"},
      {226, "226 IM Used"},          {301, "301 Moved Permanently"},
      {304, "304 Not Modified"},     {308, "308 Permanent Redirect"},
      {404, "404 Not Found"},        {425, "425 Too Early"},
      {503, "503 Service Unavailable"}, {511, "511 Network Authentication Required"},
      {306, "306 <unknown status code>"}, {299, "299 <unknown status code>"},
  };
  // For 306 and 299 the number is kept and a placeholder takes the place of the phrase, so the
  // text still holds the code.
  for (const auto& [status, text] : cases) EXPECT_EQ(http_status_text(status), text);
}

TEST(HttpClient, QueryStrings) {
  const std::vector<std::tuple<std::string, std::vector<Header>, std::string>> cases = {
      {"https://a/b", {}, "https://a/b"},
      {"https://a/b", {{"k", "v"}}, "https://a/b?k=v"},
      {"https://a/b?", {{"k", "v"}}, "https://a/b?k=v"},
      {"https://a/b?x=1", {{"k", "v"}}, "https://a/b?x=1&k=v"},
      {"https://a/b?x=1&", {{"k", "v"}}, "https://a/b?x=1&k=v"},
      {"https://a/b#f", {{"k", "v"}}, "https://a/b?k=v#f"},
      {"https://a/b", {{"a b", "c&d=e"}, {"a b", "+~*-._"}}, "https://a/b?a+b=c%26d%3De&a+b=%2B%7E*-._"},
      {"https://a/b", {{"year", "1990-1999"}, {"q", "\xc3\xb1"}}, "https://a/b?year=1990-1999&q=%C3%B1"},
  };
  // The separator is ? when the address has no query, & when it has one, and nothing when it
  // already ends in ? or &. A fragment stays last. In names and values a blank becomes +, so a
  // real + must become %2B, and ñ is escaped byte by byte as %C3%B1.
  for (const auto& [address, pairs, expected] : cases) EXPECT_EQ(with_query(address, pairs), expected);
}

}  // namespace

TEST(HttpClient, TellsWhyNoCompleteReplyArrived) {
  FakeDiscogs fake(json{{"rules", json::array({{{"path", "/closed"}, {"close", true}},
                                               {{"path", "/slow"}, {"delay", 2}},
                                               {{"path", "/cut"}, {"truncate", true}}})}});
  HttpClientOptions quick;
  // Must stay shorter than the delay of /slow, or that reply would arrive and the case would no
  // longer time out. It covers the other cases too, so those have to fail within it.
  quick.total_timeout = std::chrono::milliseconds(300);
  HttpClient client = client_or_die(quick);
  struct Case {
    std::string url;
    HttpFailure failure;
    long status_received;
  };
  const std::vector<Case> cases = {
      {fake.base() + "/closed", HttpFailure::Send, 0},
      {fake.base() + "/slow", HttpFailure::Timeout, 0},
      {"http://127.0.0.1:" + std::to_string(test_support::closed_port()) + "/x", HttpFailure::Connect, 0},
      // The status came; only the body broke off.
      {fake.base() + "/cut", HttpFailure::Other, 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    HttpOutcome out = http_send(client, get(c.url));
    EXPECT_EQ(out.failure, c.failure) << out.error;
    // Tells a reply that never began (0) from one that broke off after its status line (200),
    // which the failure kind alone does not show.
    EXPECT_EQ(out.status_received, c.status_received);
  }
}
