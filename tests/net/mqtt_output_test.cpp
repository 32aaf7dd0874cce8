// The MQTT output against the real broker: pages as JSON with ids, the retained status and the
// last will, delivery in order across a broker restart, and a full queue counted and reported.
#include "net/mqtt_output.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <map>
#include <set>
#include <thread>

#include <nlohmann/json.hpp>

#include "../config/temp_dir.h"
#include "broker.h"

namespace pagora::net {
namespace {

using pagora::testing::Broker;
using pagora::testing::Message;
using pagora::testing::Subscriber;
using pagora::testing::TempDir;
using namespace std::chrono_literals;

Page MakePage(int capcode, const std::string& text, std::int64_t time = 1700000000) {
  Page page;
  page.protocol = Protocol::kPocsag;
  page.rate = 1200;
  std::snprintf(page.capcode.data(), page.capcode.size(), "%07d", capcode);
  page.function = 4;
  page.type = "alpha";
  for (char c : text)
    AppendReceived(page, c);
  page.time = time;
  return page;
}

// Collects what the output reports.
struct Reports {
  std::mutex mutex;
  std::vector<std::string> lines;
  DeliveryQueue::Report Sink() {
    return [this](const std::string& text) {
      std::lock_guard lock(mutex);
      lines.push_back(text);
    };
  }
  bool Any(const std::string& part) {
    std::lock_guard lock(mutex);
    for (const std::string& line : lines) {
      if (line.find(part) != std::string::npos)
        return true;
    }
    return false;
  }
};

MqttConfig ConfigFor(const Broker& broker, const std::string& station) {
  MqttConfig config;
  EXPECT_FALSE(ParseMqttUrl(broker.Url(), config));
  config.station = station;
  config.backoff = Backoff{50ms, 500ms};
  return config;
}

class MqttOutputTest : public pagora::testing::BrokerTest {};

TEST_F(MqttOutputTest, PagesArriveAsJsonWithIdsAndTheStatusIsRetained) {
  Subscriber sub(broker_->port(), "t-pages");
  ASSERT_TRUE(sub.Subscribe("radio/#"));
  Reports reports;
  MqttConfig config = ConfigFor(*broker_, "north hill");
  config.prefix = "radio";
  auto out = std::make_unique<MqttOutput>(config, reports.Sink());
  Page repeat = MakePage(1234567, "FIRE AT \"MAIN\" ST\n\x1b[2J");
  out->Write(MakePage(42, "first"));
  repeat.repeat = true;
  out->Write(repeat);
  Page rejected = MakePage(99, "never");
  rejected.rejected = true;
  out->Write(rejected);
  const std::string pagesTopic = "radio/north hill/pages";
  ASSERT_TRUE(sub.WaitFor(
      [&](const std::vector<Message>&) { return sub.On(pagesTopic).size() >= 2; }, 10s));
  out->Stop(5s);
  ASSERT_TRUE(sub.WaitFor(
      [&](const std::vector<Message>&) {
        auto status = sub.On("radio/north hill/status");
        return !status.empty() && status.back().payload == "offline";
      },
      10s));

  std::vector<Message> pages = sub.On(pagesTopic);
  ASSERT_EQ(pages.size(), 2u);  // the rejected page goes nowhere
  nlohmann::json first = nlohmann::json::parse(pages[0].payload);
  nlohmann::json second = nlohmann::json::parse(pages[1].payload);
  EXPECT_EQ(first["capcode"], "0000042");
  EXPECT_EQ(first["text"], "first");
  EXPECT_EQ(first["protocol"], "POCSAG");
  EXPECT_EQ(first["station"], "north hill");  // the output's station when the page has none
  EXPECT_FALSE(first.contains("repeat"));
  // A traffic feed: the repeat goes out, marked, with its text exactly as received.
  EXPECT_EQ(second["repeat"], true);
  EXPECT_EQ(second["text"], "FIRE AT \"MAIN\" ST\n\x1b[2J");
  const std::string id1 = first["id"], id2 = second["id"];
  EXPECT_EQ(id1.substr(0, 11), "north hill/");
  EXPECT_EQ(id1.substr(id1.rfind('/')), "/1");
  EXPECT_EQ(id2.substr(id2.rfind('/')), "/2");
  EXPECT_EQ(id1.substr(0, id1.rfind('/')), id2.substr(0, id2.rfind('/')));

  // online while connected, then offline, both retained for late subscribers.
  Subscriber late(broker_->port(), "t-late");
  ASSERT_TRUE(late.Subscribe("radio/+/status"));
  ASSERT_TRUE(late.Subscribe("radio/+/stats"));
  ASSERT_TRUE(late.WaitFor([](const std::vector<Message>& m) { return m.size() >= 2; }, 5s));
  std::vector<Message> status = late.On("radio/north hill/status");
  ASSERT_EQ(status.size(), 1u);
  EXPECT_TRUE(status[0].retained);
  EXPECT_EQ(status[0].payload, "offline");
  std::vector<Message> stats = late.On("radio/north hill/stats");
  ASSERT_EQ(stats.size(), 1u);
  EXPECT_TRUE(stats[0].retained);
  nlohmann::json counters = nlohmann::json::parse(stats[0].payload);
  EXPECT_EQ(counters["station"], "north hill");
  EXPECT_EQ(counters["dropped"], 0);
  std::vector<Message> all = sub.On("radio/north hill/status");
  ASSERT_GE(all.size(), 2u);
  EXPECT_EQ(all[all.size() - 2].payload, "online");
}

// The last will: a client that dies without saying goodbye is reported offline by the broker.
TEST_F(MqttOutputTest, TheBrokerSaysOfflineWhenTheClientDies) {
  Subscriber sub(broker_->port(), "t-will");
  ASSERT_TRUE(sub.Subscribe("pagora/+/status"));
  int port = broker_->port();
  pid_t child = fork();
  if (child == 0) {
    MqttConfig config;
    config.host = "127.0.0.1";
    config.port = port;
    config.station = "doomed";
    MqttOutput out(config, nullptr);
    for (;;)
      pause();
  }
  auto statusIs = [&](const char* value) {
    return [&sub, value](const std::vector<Message>&) {
      auto status = sub.On("pagora/doomed/status");
      return !status.empty() && status.back().payload == value;
    };
  };
  EXPECT_TRUE(sub.WaitFor(statusIs("online"), 10s));
  kill(child, SIGKILL);
  int ignored = 0;
  waitpid(child, &ignored, 0);
  EXPECT_TRUE(sub.WaitFor(statusIs("offline"), 10s));
}

// The broker goes away in the middle of 500 pages and comes back: every page arrives, in the
// order written. A page the broker took while its acknowledgement was lost comes again with
// the same id; the test counts such copies and fails on any page missing or out of order.
TEST_F(MqttOutputTest, FiveHundredPagesSurviveABrokerRestartInOrder) {
  auto sub = std::make_unique<Subscriber>(broker_->port(), "t-restart");
  ASSERT_TRUE(sub->Subscribe("pagora/+/pages"));
  Reports reports;
  MqttOutput out(ConfigFor(*broker_, "rx"), reports.Sink());
  for (int i = 1; i <= 500; ++i) {
    out.Write(MakePage(i, "page " + std::to_string(i)));
    if (i == 150)
      broker_->Stop();  // SIGTERM: the broker keeps the subscriber's session on disk
    if (i == 350) {
      std::this_thread::sleep_for(2s);  // pages keep coming while the broker is away
      ASSERT_TRUE(broker_->Start());
    }
    std::this_thread::sleep_for(2ms);
  }
  auto unique = [](const std::vector<Message>& messages) {
    std::set<std::string> ids;
    for (const Message& m : messages)
      ids.insert(nlohmann::json::parse(m.payload)["id"].get<std::string>());
    return ids.size();
  };
  ASSERT_TRUE(sub->WaitFor([&](const auto& m) { return unique(m) >= 500; }, 60s))
      << unique(sub->Messages()) << " of 500 arrived";
  out.Stop(5s);

  std::vector<Message> messages = sub->Messages();
  std::set<std::string> seen;
  int last = 0, copies = 0;
  for (const Message& m : messages) {
    nlohmann::json page = nlohmann::json::parse(m.payload);
    std::string id = page["id"];
    if (!seen.insert(id).second) {
      ++copies;
      continue;
    }
    int sequence = std::stoi(id.substr(id.rfind('/') + 1));
    EXPECT_EQ(sequence, last + 1) << "out of order or missing";
    EXPECT_EQ(page["text"], "page " + std::to_string(sequence));
    last = sequence;
  }
  EXPECT_EQ(last, 500);
  EXPECT_EQ(out.Counters().dropped, 0u);
  EXPECT_GE(out.Connections(), 2u);
  EXPECT_TRUE(reports.Any("lost the connection"));
  RecordProperty("redelivered_copies", copies);
  std::printf("broker restart: %zu messages for 500 pages, %d redelivered copies\n",
              messages.size(), copies);
}

// A full queue drops the newest pages, counts them, says so, and the statistics object shows
// it; the pages kept go out when the broker comes.
TEST_F(MqttOutputTest, AFullQueueIsCountedAndReported) {
  // Subscribed before the broker goes: its session keeps the subscription, so the pages are
  // kept for the subscriber however soon the output delivers them after the restart.
  Subscriber sub(broker_->port(), "t-full");
  ASSERT_TRUE(sub.Subscribe("pagora/small/#"));
  broker_->Stop();
  Reports reports;
  MqttConfig config = ConfigFor(*broker_, "small");
  config.queueCapacity = 10;
  MqttOutput out(config, reports.Sink());
  for (int i = 1; i <= 25; ++i)
    out.Write(MakePage(i, "p" + std::to_string(i)));
  EXPECT_EQ(out.Counters().dropped, 15u);
  EXPECT_EQ(out.Counters().waiting, 10u);
  EXPECT_EQ(nlohmann::json::parse(out.StatsJson())["dropped"], 15);

  ASSERT_TRUE(broker_->Start());
  ASSERT_TRUE(
      sub.WaitFor([&](const auto&) { return sub.On("pagora/small/pages").size() >= 10; }, 60s));
  out.Stop(5s);
  EXPECT_TRUE(reports.Any("15 page(s) dropped")) << "the drop is reported";
  std::vector<Message> pages = sub.On("pagora/small/pages");
  EXPECT_EQ(nlohmann::json::parse(pages.front().payload)["text"], "p1");
  EXPECT_EQ(nlohmann::json::parse(pages.back().payload)["text"], "p10");
  // The retained statistics tell a newcomer of the drop.
  Subscriber late(broker_->port(), "t-full-late");
  ASSERT_TRUE(late.Subscribe("pagora/small/stats"));
  ASSERT_TRUE(
      late.WaitFor([&](const auto&) { return !late.On("pagora/small/stats").empty(); }, 10s));
  EXPECT_EQ(nlohmann::json::parse(late.On("pagora/small/stats").back().payload)["dropped"], 15);
}

// TLS: the broker's certificate is checked against the CA file given; a broker whose
// certificate that CA did not sign is refused.
TEST(MqttTls, PagesTravelOverTlsCheckedAgainstTheCaFile) {
  if (Broker::Binary().empty() || std::system("openssl version > /dev/null 2>&1") != 0)
    GTEST_SKIP() << "mosquitto or openssl is not installed";
  TempDir dir;
  auto path = [&](const char* name) { return dir.File(name); };
  pagora::testing::WriteText(path("san.ext"), "subjectAltName=IP:127.0.0.1\n");
  const std::string make =
      "cd " + dir.path() +
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout ca.key -out ca.crt -days 2"
      " -subj /CN=pagora-test-ca"
      " && openssl req -newkey rsa:2048 -nodes -keyout server.key -out server.csr"
      " -subj /CN=127.0.0.1"
      " && openssl x509 -req -in server.csr -CA ca.crt -CAkey ca.key -CAcreateserial"
      " -out server.crt -days 2 -extfile san.ext"
      " && openssl req -x509 -newkey rsa:2048 -nodes -keyout other.key -out other.crt -days 2"
      " -subj /CN=someone-else";
  ASSERT_EQ(std::system((make + " > /dev/null 2>&1").c_str()), 0);
  const int tlsPort = pagora::testing::FreePort();
  Broker broker(dir.path(), "listener " + std::to_string(tlsPort) + " 127.0.0.1\ncafile " +
                                path("ca.crt") + "\ncertfile " + path("server.crt") + "\nkeyfile " +
                                path("server.key") + "\n");
  ASSERT_TRUE(broker.Start());
  Subscriber sub(broker.port(), "t-tls");
  ASSERT_TRUE(sub.Subscribe("pagora/+/pages"));

  MqttConfig config;
  config.host = "127.0.0.1";
  config.port = tlsPort;
  config.tls = true;
  config.caFile = path("ca.crt");
  config.station = "secure";
  MqttOutput out(config, nullptr);
  out.Write(MakePage(7, "over TLS"));
  ASSERT_TRUE(sub.WaitFor([](const auto& m) { return !m.empty(); }, 10s));
  EXPECT_EQ(nlohmann::json::parse(sub.Messages()[0].payload)["text"], "over TLS");
  out.Stop(5s);

  Reports reports;
  config.caFile = path("other.crt");
  config.backoff = Backoff{50ms, 200ms};
  MqttOutput refused(config, reports.Sink());
  refused.Write(MakePage(8, "must not pass"));
  std::this_thread::sleep_for(1s);
  EXPECT_FALSE(refused.Connected());
  EXPECT_EQ(refused.Counters().delivered, 0u);
  EXPECT_TRUE(reports.Any("cannot connect"));
  refused.Stop(0ms);
  EXPECT_EQ(sub.Messages().size(), 1u);
}

TEST(MqttUrl, ParsesTheFormsUsersWrite) {
  struct Row {
    const char* url;
    bool ok;
    const char* host;
    int port;
    bool tls;
    const char* user;
  } rows[] = {
      {"mqtt://broker", true, "broker", 0, false, ""},
      {"mqtt://pager@broker.lan:1884", true, "broker.lan", 1884, false, "pager"},
      {"mqtts://10.0.0.2", true, "10.0.0.2", 0, true, ""},
      {"mqtt://[::1]:1883/", true, "::1", 1883, false, ""},
      {"mqtt://user:secret@broker", false, "", 0, false, ""},  // no passwords on command lines
      {"mqtt://broker:99999", false, "", 0, false, ""},
      {"mqtt://broker:", false, "", 0, false, ""},
      {"mqtt://broker/topic", false, "", 0, false, ""},
      {"http://broker", false, "", 0, false, ""},
      {"mqtt://", false, "", 0, false, ""},
  };
  for (const Row& row : rows) {
    MqttConfig config;
    std::optional<std::string> error = ParseMqttUrl(row.url, config);
    EXPECT_EQ(!error, row.ok) << row.url;
    if (!row.ok || error)
      continue;
    EXPECT_EQ(config.host, row.host) << row.url;
    EXPECT_EQ(config.port, row.port) << row.url;
    EXPECT_EQ(config.tls, row.tls) << row.url;
    EXPECT_EQ(config.user, row.user) << row.url;
  }
  // Topic wildcards and separators from a station name cannot change the topic's shape.
  EXPECT_EQ(TopicLevel("a/b+#"), "a_b__");
  EXPECT_EQ(TopicLevel(""), "_");
}

}  // namespace
}  // namespace pagora::net
