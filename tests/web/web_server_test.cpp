// The HTTP server over a real socket on loopback: the token, the refusals (paths outside the
// built-in files, oversized and non-GET requests) and resuming the event stream.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "web/http.h"
#include "web/web_server.h"

namespace pagora::web {
namespace {

constexpr const char* kToken = "s3cret-token-0123456789";

class WebServerTest : public ::testing::Test {
 protected:
  void Start(const std::string& token) {
    server_ = std::make_unique<WebServer>(
        feed_, recent_, WebServerOptions{.address = "127.0.0.1", .port = 0, .token = token});
    std::string error;
    ASSERT_TRUE(server_->Start(error)) << error;
  }
  httplib::Client Client() {
    httplib::Client client("127.0.0.1", server_->port());
    client.set_read_timeout(5, 0);
    return client;
  }
  void TearDown() override {
    if (server_)
      server_->Stop();
  }

  RecentPages recent_;
  LiveFeed feed_{&recent_, {.history = 100, .clientQueue = 16, .maxClients = 4}};
  std::unique_ptr<WebServer> server_;
};

int Status(const httplib::Result& result) {
  return result ? result->status : -1;
}

// Reads the event stream until `count` page events came; their ids ("RUN:N").
std::vector<std::string> ReadEvents(httplib::Client& client, const std::string& path,
                                    const httplib::Headers& headers, std::size_t count) {
  std::vector<std::string> ids;
  std::string buffer;
  client.Get(path, headers, [&](const char* data, std::size_t length) {
    buffer.append(data, length);
    std::size_t end;
    while ((end = buffer.find("\n\n")) != std::string::npos) {
      std::string frame = buffer.substr(0, end);
      buffer.erase(0, end + 2);
      if (frame.rfind("id: ", 0) == 0)
        ids.push_back(frame.substr(4, frame.find('\n') - 4));
    }
    return ids.size() < count;
  });
  return ids;
}

TEST_F(WebServerTest, TokenIsRequiredOnEveryPath) {
  Start(kToken);
  httplib::Client client = Client();
  for (const char* path :
       {"/", "/app.js", "/style.css", "/api/status", "/api/pages", "/api/live", "/nothing-here"}) {
    EXPECT_EQ(Status(client.Get(path)), 401) << path;
    EXPECT_EQ(Status(client.Get(path, {{"Authorization", "Bearer s3cret-token-0123456788"}})), 401)
        << path;
    EXPECT_EQ(Status(client.Get(std::string(path) + "?token=s3cret")), 401) << path;
    EXPECT_EQ(Status(client.Get(path, {{"Cookie", "pagora_token=wrong"}})), 401) << path;
  }
  EXPECT_EQ(Status(client.Get("/api/status", {{"Authorization", std::string("Bearer ") + kToken}})),
            200);
  EXPECT_EQ(Status(client.Get(std::string("/api/pages?token=") + kToken)), 200);

  // Opening the page with the token hands the browser a cookie for its own requests.
  httplib::Result page = client.Get(std::string("/?token=") + kToken);
  ASSERT_EQ(Status(page), 200);
  std::string cookie = page->get_header_value("Set-Cookie");
  EXPECT_NE(cookie.find("HttpOnly"), std::string::npos);
  std::string pair = cookie.substr(0, cookie.find(';'));
  EXPECT_EQ(Status(client.Get("/app.js", {{"Cookie", "other=1; " + pair}})), 200);
}

TEST_F(WebServerTest, TokenIsRequiredOffLoopback) {
  const struct {
    const char* address;
    bool needsToken;
  } cases[] = {{"127.0.0.1", false}, {"127.1.2.3", false},   {"localhost", false}, {"::1", false},
               {"0.0.0.0", true},    {"192.168.1.10", true}, {"::", true}};
  for (const auto& c : cases) {
    EXPECT_EQ(IsLoopbackAddress(c.address), !c.needsToken) << c.address;
    if (!c.needsToken)
      continue;
    WebServer server(feed_, recent_, {.address = c.address, .port = 0});
    std::string error;
    EXPECT_FALSE(server.Start(error)) << c.address;
    EXPECT_NE(error.find("token"), std::string::npos) << c.address;
  }
}

TEST_F(WebServerTest, WithoutTokenOnlyLoopbackNamesAreServed) {
  Start("");
  httplib::Client client = Client();
  const struct {
    const char* host;
    int status;
  } cases[] = {{"127.0.0.1:8073", 200},
               {"localhost:8073", 200},
               {"localhost", 200},
               {"[::1]:8073", 200},
               {"evil.example", 403},
               {"evil.example:8073", 403},
               {"127.0.0.1.evil.example", 403},
               {"", 403}};
  for (const auto& c : cases)
    EXPECT_EQ(Status(client.Get("/api/status", {{"Host", c.host}})), c.status) << c.host;
}

TEST_F(WebServerTest, NothingOutsideTheBuiltInFiles) {
  Start("");
  httplib::Client client = Client();
  EXPECT_EQ(Status(client.Get("/")), 200);
  EXPECT_EQ(Status(client.Get("/index.html")), 200);
  for (const char* path :
       {"/../../../../etc/passwd", "/%2e%2e/%2e%2e/etc/passwd", "/..%2f..%2fetc%2fpasswd",
        "/assets/app.js", "/index.html/../../CMakeLists.txt", "/%2fetc%2fpasswd", "/.", "/..",
        "/app.js%00.html", "/web_server.cpp", "//etc/passwd", "/\\..\\..\\etc\\passwd"}) {
    httplib::Result result = client.Get(path);
    EXPECT_TRUE(Status(result) == 404 || Status(result) == 400) << path << " " << Status(result);
    if (result) {
      EXPECT_EQ(result->body.find("root:"), std::string::npos) << path;
    }
  }
}

TEST_F(WebServerTest, OversizedAndWritingRequestsAreRefused) {
  Start("");
  httplib::Client client = Client();
  EXPECT_EQ(Status(client.Get("/api/pages?q=" + std::string(3000, 'a'))), 414);
  EXPECT_EQ(Status(client.Get("/api/pages?q=" + std::string(7000, 'a'))), 414);
  httplib::Headers many;
  for (int i = 0; i < 60; ++i)
    many.emplace("X-Header-" + std::to_string(i), "value");
  EXPECT_EQ(Status(client.Get("/api/pages", many)), 431);
  EXPECT_EQ(Status(client.Get("/api/pages", {{"X-Long", std::string(6000, 'b')},
                                             {"X-Longer", std::string(6000, 'c')}})),
            431);
  // Beyond what the library reads at all: refused, whatever the status.
  int huge = Status(client.Get("/api/pages", {{"X-Huge", std::string(20000, 'b')}}));
  EXPECT_TRUE(huge >= 400 || huge == -1) << huge;
  EXPECT_EQ(Status(client.Post("/api/pages", std::string(10, 'x'), "text/plain")), 405);
  int large = Status(client.Post("/api/pages", std::string(100000, 'x'), "text/plain"));
  EXPECT_TRUE(large == 405 || large == 413 || large == -1) << large;
  EXPECT_EQ(Status(client.Get("/api/pages", {{"Content-Length", "5"}})), 413);
  EXPECT_EQ(Status(client.Put("/api/status", "{}", "application/json")), 405);
  EXPECT_EQ(Status(client.Delete("/api/pages")), 405);
  // Parameters out of range are errors, not silently something else.
  for (const char* path :
       {"/api/pages?limit=0", "/api/pages?limit=501", "/api/pages?since=x",
        "/api/pages?before_id=-1", "/api/pages?capcode=12a4", "/api/live?backlog=-5"}) {
    EXPECT_EQ(Status(client.Get(path)), 400) << path;
  }
}

TEST_F(WebServerTest, EventStreamResumesAfterADroppedConnection) {
  Start("");
  for (int i = 1; i <= 3; ++i)
    feed_.Publish(i, {{"protocol", "POCSAG"}, {"text", "before " + std::to_string(i)}});
  httplib::Client client = Client();
  std::vector<std::string> first = ReadEvents(client, "/api/live?backlog=3", {}, 3);
  ASSERT_EQ(first.size(), 3u);
  EXPECT_EQ(first[2], feed_.runId() + ":3");

  // While the client is away, more pages complete; it comes back with the last id it saw.
  for (int i = 4; i <= 6; ++i)
    feed_.Publish(i, {{"protocol", "POCSAG"}, {"text", "while away"}});
  std::vector<std::string> resumed =
      ReadEvents(client, "/api/live", {{"Last-Event-ID", first[1]}}, 4);
  std::vector<std::string> expected;
  for (int n = 3; n <= 6; ++n)
    expected.push_back(feed_.runId() + ":" + std::to_string(n));
  EXPECT_EQ(resumed, expected);
}

TEST_F(WebServerTest, PagesAndStatusAnswerAsJson) {
  Start("");
  feed_.Publish(10, {{"protocol", "FLEX"}, {"capcode", "002034567"}, {"text", "Call HOME"}});
  feed_.Publish(20, {{"protocol", "POCSAG"}, {"capcode", "1234567"}, {"text", "other"}});
  server_->PublishStatus({{"colours", {{"alpha", "#ffffff"}}}});
  httplib::Client client = Client();
  httplib::Result pages = client.Get("/api/pages?q=home&protocol=flex");
  ASSERT_EQ(Status(pages), 200);
  auto body = nlohmann::json::parse(pages->body);
  ASSERT_EQ(body["pages"].size(), 1u);
  EXPECT_EQ(body["pages"][0]["id"], 1);
  EXPECT_EQ(body["pages"][0]["capcode"], "002034567");
  EXPECT_TRUE(body["next_before_id"].is_null());

  httplib::Result status = client.Get("/api/status");
  ASSERT_EQ(Status(status), 200);
  auto s = nlohmann::json::parse(status->body);
  EXPECT_EQ(s["pages"], 2);
  EXPECT_EQ(s["colours"]["alpha"], "#ffffff");
  ASSERT_EQ(s["output_queues"].size(), 1u);
  EXPECT_EQ(s["output_queues"][0]["capacity"], 16);
  EXPECT_NE(status->get_header_value("Content-Security-Policy").find("script-src 'self'"),
            std::string::npos);
}

TEST(ListenAddress, Forms) {
  const struct {
    const char* text;
    bool ok;
    const char* address;
    int port;
  } cases[] = {{"8073", true, "127.0.0.1", 8073},
               {":8073", true, "127.0.0.1", 8073},
               {"0.0.0.0:80", true, "0.0.0.0", 80},
               {"[::1]:8080", true, "::1", 8080},
               {"host:0", false, "", 0},
               {"host:65536", false, "", 0},
               {"::1:80", false, "", 0},
               {"host:80x", false, "", 0},
               {"", false, "", 0}};
  for (const auto& c : cases) {
    std::string address;
    int port = 0;
    EXPECT_EQ(ParseListenAddress(c.text, address, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(address, c.address) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
}

TEST(TokenCompare, EqualOnlyWhenWhole) {
  EXPECT_TRUE(ConstantTimeEqual("abcdef", "abcdef"));
  EXPECT_FALSE(ConstantTimeEqual("abcdef", "abcdeg"));
  EXPECT_FALSE(ConstantTimeEqual("abcdef", "abcde"));
  EXPECT_FALSE(ConstantTimeEqual("", "a"));
  EXPECT_FALSE(ConstantTimeEqual("a", ""));
}

TEST(TokenFile, ShortOrMissingTokensAreRefused) {
  std::string path = ::testing::TempDir() + "/pagora_token_test";
  const struct {
    const char* content;
    bool ok;
  } cases[] = {{"  0123456789abcdef  \nsecond line\n", true},
               {"short\n", false},
               {"\n", false},
               {"0123456789 abcdef\n", false}};
  for (const auto& c : cases) {
    std::ofstream(path) << c.content;
    std::string token, error;
    EXPECT_EQ(ReadTokenFile(path, token, error), c.ok) << c.content;
    if (c.ok) {
      EXPECT_EQ(token, "0123456789abcdef");
    }
  }
  std::string token, error;
  EXPECT_FALSE(ReadTokenFile(path + ".missing", token, error));
}

}  // namespace
}  // namespace pagora::web
