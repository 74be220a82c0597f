// The HTTP layer against servers on the loopback address: what goes out, what
// comes back, the caps, the timeouts and the redirect policy.
#include "net/http.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "net/support/loopback_server.h"

namespace quorvel::net {
namespace {

using testing::LoopbackServer;
using testing::RawHttpServer;
using testing::SilentListener;

// Sent as a key or bearer token. The failing requests that carry it have their error messages
// compared as whole strings, so a message that quoted it would fail its test.
constexpr const char* kMarker = "sk-MARKER-7f3a";

// An unusual status such as 418 still counts as a successful exchange: send() fails only when no
// usable reply comes back, and judging the status is left to the caller.
TEST(Http, PostSendsHeadersInOrderAndTheBodyAndAnyStatusIsAValue) {
  RawHttpServer server([](const std::string&) {
    return RawHttpServer::reply(418, "{\"short\":true}", "Content-Type: application/json\r\n");
  });
  auto reply = send({.method = Method::Post,
                     .url = server.url("/v1/x?a=1"),
                     .headers = {{"Content-Type", "application/json"}, {"api-key", kMarker}, {"B-Last", "z"}},
                     .body = "{\"k\":1}"});
  ASSERT_TRUE(reply) << reply.error().message;
  EXPECT_EQ(reply->status, 418);
  EXPECT_EQ(reply->body, "{\"short\":true}");
  EXPECT_EQ(reply->url, server.url("/v1/x?a=1"));
  // The reply headers keep the order in which they arrived. The length is that of {"short":true},
  // 14 bytes.
  EXPECT_EQ(reply->headers[0], (Header{"Content-Length", "14"}));
  EXPECT_EQ(reply->headers.back(), (Header{"Content-Type", "application/json"}));

  ASSERT_EQ(server.requests().size(), 1U);
  const std::string request = server.requests()[0];
  EXPECT_TRUE(request.starts_with("POST /v1/x?a=1 HTTP/1.1\r\n")) << request;
  // The positions of the three headers in the raw request show that they go out in the order
  // given.
  const auto type = request.find("Content-Type: application/json\r\n");
  const auto key = request.find(std::string("api-key: ") + kMarker + "\r\n");
  const auto last = request.find("B-Last: z\r\n");
  ASSERT_NE(type, std::string::npos);
  EXPECT_LT(type, key);
  EXPECT_LT(key, last);
  // An Expect header would ask the server for an interim answer before the body is sent.
  EXPECT_EQ(request.find("Expect:"), std::string::npos);
  // The body follows the blank line directly and ends the request, so it is not sent in chunks.
  EXPECT_TRUE(request.ends_with("\r\n\r\n{\"k\":1}")) << request;
}

TEST(Http, BodiesAreCappedAndLargeOnesCanBeStreamed) {
  LoopbackServer server;
  server.http.Get("/big", [](const httplib::Request&, httplib::Response& res) {
    res.set_content(std::string(100000, 'x'), "text/plain");
  });
  server.http.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
    res.status = 404;
    res.set_content("not here", "text/plain");
  });
  server.start();

  // The 100000-byte reply goes over the cap. This is an error, not a shortened body, and the
  // message names only the origin, not the path.
  auto capped = send({.url = server.url("/big"), .max_body_bytes = 1000});
  ASSERT_FALSE(capped);
  EXPECT_EQ(capped.error().kind, "too-large");
  EXPECT_EQ(capped.error().message, "the reply from " + url_origin(server.url()) + " is larger than 1000 bytes");

  std::size_t streamed = 0;
  // The callback returns true to go on. It holds a reference to streamed, which must therefore
  // outlive every send() that uses this request.
  HttpRequest streaming{.url = server.url("/big"), .on_body = [&](std::string_view bytes) {
                          streamed += bytes.size();
                          return true;
                        }};
  auto whole = send(streaming);
  ASSERT_TRUE(whole) << whole.error().message;
  EXPECT_EQ(streamed, 100000U);
  // Streamed bytes are not kept a second time in the reply.
  EXPECT_EQ(whole->body, "");

  // The body of an error status is kept to be shown, not streamed.
  streaming.url = server.url("/missing");
  // Reset so that the zero checked below belongs to the 404 alone.
  streamed = 0;
  auto missing = send(streaming);
  ASSERT_TRUE(missing);
  EXPECT_EQ(missing->status, 404);
  EXPECT_EQ(missing->body, "not here");
  EXPECT_EQ(streamed, 0U);

  streaming.url = server.url("/big");
  // Returning false stops the transfer, and the caller sees an error of its own kind, not a
  // partial success.
  streaming.on_body = [](std::string_view) { return false; };
  auto stopped = send(streaming);
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().kind, "aborted");
}

TEST(Http, AServerThatNeverAnswersEndsByTheReadTimeout) {
  SilentListener silent;
  const std::string url = testing::loopback_url(silent.port(), "/");
  auto reply = send({.method = Method::Post,
                     .url = url,
                     .headers = {{"Authorization", std::string("Bearer ") + kMarker}},
                     .body = "{}",
                     .read_timeout = std::chrono::seconds(1)});
  ASSERT_FALSE(reply);
  // The kind is "timeout" and not "connect", so the connection itself was made and only the data
  // never came. The "1 s" in the message is the read timeout given above.
  EXPECT_EQ(reply.error().kind, "timeout");
  EXPECT_EQ(reply.error().message, "no data from " + url_origin(url) + " for 1 s");
}

TEST(Http, UnreachableHostsAndRefusedTargetsAreErrors) {
  int closed_port = 0;
  {
    // The inner scope closes the listener, which leaves a port number that was free a moment ago
    // and that nobody is expected to listen on.
    SilentListener gone;
    closed_port = gone.port();
  }
  auto refused = send({.url = testing::loopback_url(closed_port, "/")});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind, "connect");
  // The text after the origin is the reason for the failure and is not pinned.
  EXPECT_TRUE(refused.error().message.starts_with(url_origin(testing::loopback_url(closed_port, "/")) + ": "))
      << refused.error().message;

  struct Case {
    const char* name;
    HttpRequest request;
    HttpError error;
  };
  // These requests are refused before anything is sent, so no server has to listen on port 1 or at
  // example.com. A line break in a header value would let its second half pass as a header of its
  // own. The error then names the header but not the value, and a bad header name is not quoted at
  // all. The plain http case fails only because the request asks for the loopback restriction, and
  // its message shows the default port 80.
  const Case cases[] = {
      {"not a URL", {.url = "no scheme"}, {"invalid-request", "\"no scheme\" is not an http or https URL"}},
      {"ftp", {.url = "ftp://example.com/x"}, {"invalid-request", "\"ftp://example.com/x\" is not an http or https URL"}},
      {"file", {.url = "file:///etc/passwd"}, {"invalid-request", "\"file:///etc/passwd\" is not an http or https URL"}},
      {"plain http off loopback",
       {.url = "http://example.com/latest", .plain_http_only_on_loopback = true},
       {"refused", "plain http to http://example.com:80 is not allowed; use https"}},
      {"header value with a line break",
       {.url = "http://127.0.0.1:1/", .headers = {{"x-api-key", std::string(kMarker) + "\r\nX-Forged: 1"}}},
       {"invalid-request", "the x-api-key header holds a line break"}},
      {"header name that is no token",
       {.url = "http://127.0.0.1:1/", .headers = {{"Bad Name", "v"}}},
       {"invalid-request", "a request header name is not a valid HTTP token"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto reply = send(c.request);
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error(), c.error);
  }
}

TEST(Http, PlainHttpOnLoopbackStaysAllowedWhenRestricted) {
  LoopbackServer server;
  server.http.Get("/latest", [](const httplib::Request&, httplib::Response& res) { res.set_content("1.2.3", "text/plain"); });
  server.start();
  // The restriction must know the loopback address both as a number and by name.
  for (const char* host : {"127.0.0.1", "localhost"}) {
    SCOPED_TRACE(host);
    auto reply = send({.url = server.url("/latest", host), .plain_http_only_on_loopback = true});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->body, "1.2.3");
  }
}

// Two names of one machine are two origins: "127.0.0.1" serves the redirects,
// "localhost" the place they point to. "/r/{status}" on `target` stays in its
// origin; on `other` it leaves it.
class Redirects : public ::testing::Test {
 protected:
  void SetUp() override {
    // Records what reached the final address. It is registered for POST and GET because a redirect
    // may change the method.
    auto land = [this](const httplib::Request& req, httplib::Response& res) {
      ++target_hits;
      last_method = req.method;
      last_body = req.body;
      // A missing header reads as an empty string, which is how the cases below express that no
      // key arrived.
      last_key = req.get_header_value("x-api-key");
      res.set_content("landed", "text/plain");
    };
    target.http.Post("/land", land);
    target.http.Get("/land", land);
    // The address is needed before start(), so the server's port must already be settled at this
    // point.
    redirect(target, target.url("/land"));
    redirect(other, target.url("/land", "localhost"));
    other.http.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_header("Location", "/loop");
    });
    // The servers start once all handlers are in place.
    target.start();
    other.start();
  }

  static void redirect(LoopbackServer& server, const std::string& to) {
    // Copies the address, because the handler runs long after the string passed in is gone.
    auto handler = [to](const httplib::Request& req, httplib::Response& res) {
      // The number in the path becomes the status, so "/r/307" answers with 307.
      res.status = std::stoi(req.matches[1]);
      res.set_header("Location", to);
    };
    server.http.Post(R"(/r/(\d+))", handler);
    server.http.Get(R"(/r/(\d+))", handler);
  }

  LoopbackServer target;
  LoopbackServer other;
  // Atomic because the server's thread counts while the test's thread reads.
  std::atomic<int> target_hits{0};
  // Written before the landing page replies; the tests read them only after send() has returned.
  std::string last_method, last_body, last_key;
};

// A key header is enough to stop a redirect to another origin, whatever its letter case. This
// includes 302, where the POST would become a GET and lose its body.
TEST_F(Redirects, CredentialsNeverLeaveTheirOrigin) {
  for (const char* status : {"307", "308", "302"}) {
    SCOPED_TRACE(status);
    auto reply = send({.method = Method::Post,
                       .url = other.url(std::string("/r/") + status),
                       .headers = {{"X-Api-Key", kMarker}},
                       .body = "the confidential document"});
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().kind, "redirect");
    EXPECT_EQ(reply.error().message, "not following the redirect from " + url_origin(other.url()) + " to " +
                                         url_origin(target.url("", "localhost")) +
                                         ": the request carries credentials");
  }
  // Checked after all three statuses: the refusal comes before any request to the new origin, not
  // after one.
  EXPECT_EQ(target_hits, 0);
}

TEST_F(Redirects, FollowedWithinTheOriginOrWithoutCredentials) {
  struct Case {
    const char* name;
    bool same_origin;
    const char* status;
    std::vector<Header> headers;
    const char* method;  // of the request that lands
    const char* body;
    const char* key;
  };
  // 307 and 308 repeat the request with its method and body, while 303, and 302 after a POST, go
  // on as a GET without a body. The key is sent along when the target has the same origin; the two
  // cases that change origin carry no headers, so they may be followed.
  const Case cases[] = {
      {"307 in the origin keeps the key, method and body", true, "307", {{"x-api-key", "k"}}, "POST", "doc", "k"},
      {"308 to another origin without credentials", false, "308", {}, "POST", "doc", ""},
      {"303 turns into a GET", true, "303", {}, "GET", "", ""},
      {"302 after a POST turns into a GET", false, "302", {}, "GET", "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    LoopbackServer& start = c.same_origin ? target : other;
    // The fixture is shared by all cases in the loop, so the count starts again for each.
    target_hits = 0;
    auto reply = send({.method = Method::Post,
                       .url = start.url(std::string("/r/") + c.status),
                       .headers = c.headers,
                       .body = "doc"});
    ASSERT_TRUE(reply) << reply.error().message;
    EXPECT_EQ(reply->status, 200);
    EXPECT_EQ(reply->body, "landed");
    EXPECT_EQ(target_hits, 1);
    EXPECT_EQ(last_method, c.method);
    EXPECT_EQ(last_body, c.body);
    EXPECT_EQ(last_key, c.key);
  }
}

TEST_F(Redirects, AreBounded) {
  // The page redirects to itself without end, so only the limit stops it, and running over the
  // limit is an error.
  auto endless = send({.url = other.url("/loop"), .max_redirects = 3});
  ASSERT_FALSE(endless);
  EXPECT_EQ(endless.error(), (HttpError{"redirect", url_origin(other.url()) + " redirected more than 3 times"}));

  // Zero turns following off: the 302 itself is handed back as a normal reply, not as a redirect
  // error.
  auto as_is = send({.url = other.url("/loop"), .max_redirects = 0});
  ASSERT_TRUE(as_is);
  EXPECT_EQ(as_is->status, 302);
}

TEST(UrlOrigin, SchemeHostAndPort) {
  struct Case {
    const char* url;
    const char* origin;
    bool loopback;
  };
  const Case cases[] = {
      {"https://API.example.com/v1?x=1", "https://api.example.com:443", false},
      {"http://example.com:8080", "http://example.com:8080", false},
      {"http://127.0.0.1:5000/x", "http://127.0.0.1:5000", true},
      {"http://127.9.8.7/", "http://127.9.8.7:80", true},
      {"http://127.example.com/", "http://127.example.com:80", false},
      {"http://localhost:1/", "http://localhost:1", true},
      {"http://[::1]:1/", "http://[::1]:1", true},
      {"ftp://example.com", "", false},
      {"not a url", "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(url_origin(c.url), c.origin);
    EXPECT_EQ(is_loopback_url(c.url), c.loopback);
  }
}

}  // namespace
}  // namespace quorvel::net
