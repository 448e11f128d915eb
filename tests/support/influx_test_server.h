/*
 * Runs influxd as a child process and talks to it over HTTP with libcurl. The constructor writes
 * the configuration and, unless told otherwise, calls start(), which polls /ping through the same
 * get() that tests use. Each kind of request ends in request(), which opens a fresh curl handle
 * per call and needs only the base URL. Configuration, ports and folders stay the same for the
 * object's life, so stop() and start() can alternate on the same data.
 */
#pragma once

// A real InfluxDB 1.x (Debian package influxdb) on 127.0.0.1 for one test:
// its own folders and free ports, ready once it answers /ping, ended with the test.

#include "kiss_test_server.h"
#include "temp_folder.h"
#include "wait_for.h"

#include <QProcess>

#include <curl/curl.h>

#include <gtest/gtest.h>

#include <string>

namespace veltra::testing_support {

struct InfluxAnswer {
    long status = 0; ///< 0: no answer
    std::string body;
};

struct InfluxServerOptions {
    bool started = true;      ///< false: start() brings it up later
    bool authEnabled = false; ///< every request needs a user's credentials
};

class InfluxTestServer {
public:
    explicit InfluxTestServer(InfluxServerOptions options = {})
    {
        ReservedPort http;
        ReservedPort rpc; // influxd's own backup port, which must be free too
        m_url = "http://127.0.0.1:" + std::to_string(http.port());
        const std::string root = m_folder.path().string();
        // A TOML key belongs to the section header above it, so the optional auth line has to stay
        // between [http] and [monitor].
        m_folder.write("influxdb.conf",
                       "reporting-disabled = true\n"
                       "bind-address = \"127.0.0.1:" + std::to_string(rpc.port()) + "\"\n"
                       "[meta]\n  dir = \"" + root + "/meta\"\n"
                       "[data]\n  dir = \"" + root + "/data\"\n  wal-dir = \"" + root + "/wal\"\n"
                       "  query-log-enabled = false\n"
                       "[http]\n  bind-address = \"127.0.0.1:" + std::to_string(http.port()) + "\"\n"
                       "  log-enabled = false\n" +
                       (options.authEnabled ? "  auth-enabled = true\n" : "") +
                       "[monitor]\n  store-enabled = false\n");
        // Both ports are held together until here, so they differ; influxd could not bind them
        // while these sockets still had them.
        http.release();
        rpc.release();
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        if (options.started)
            start();
    }
    ~InfluxTestServer() { stop(); }
    InfluxTestServer(const InfluxTestServer&) = delete;
    InfluxTestServer& operator=(const InfluxTestServer&) = delete;

    /// Starts it, on the same ports and folders as before when it ran already.
    void start()
    {
        m_process.start("influxd", {"-config", QString::fromStdString(m_folder.file("influxdb.conf"))});
        EXPECT_TRUE(m_process.waitForStarted(10000)) << "influxd (Debian package influxdb) is missing";
        // A 401 also proves that the server answers. An early exit of the process ends the wait
        // too, hence the second look at its state before m_ready may become true.
        m_ready = waitFor([&] {
                      const long status = get("/ping").status;
                      return status == 204 || status == 401 || m_process.state() != QProcess::Running;
                  }) &&
                  m_process.state() == QProcess::Running;
        EXPECT_TRUE(m_ready) << "influxd did not come up: " << log();
    }
    /// Ends it as a service manager would; what it took stays in its folders.
    void stop()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.terminate();
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        // Also reaps the process after a kill(), so that a later start() finds it not running.
        m_process.waitForFinished();
        m_ready = false;
    }

    bool ready() const { return m_ready; }
    /// "http://127.0.0.1:PORT".
    const std::string& url() const { return m_url; }
    // Reading drains the buffer: a second call returns only what influxd wrote since the first.
    std::string log() { return m_process.readAll().toStdString(); }

    InfluxAnswer get(const std::string& path) const { return request(path, nullptr); }
    InfluxAnswer post(const std::string& path, const std::string& body) const { return request(path, &body); }
    bool createDatabase(const std::string& database) const
    {
        // The name goes into the form body as it is, so it must need no URL escaping.
        return post("/query", "q=CREATE%20DATABASE%20" + database).status == 200;
    }
    /// The answer of InfluxQL @p statement, with times in nanoseconds.
    InfluxAnswer query(const std::string& database, const std::string& statement) const
    {
        CURL* easy = curl_easy_init();
        // Escaped so that spaces, & or + in the statement cannot break up the URL: "SELECT * FROM
        // m" becomes "SELECT%20%2A%20FROM%20m".
        char* escaped = curl_easy_escape(easy, statement.c_str(), static_cast<int>(statement.size()));
        const std::string path = "/query?epoch=ns&db=" + database + "&q=" + escaped;
        curl_free(escaped);
        curl_easy_cleanup(easy);
        return get(path);
    }

private:
    InfluxAnswer request(const std::string& path, const std::string* body) const
    {
        // Status stays 0 if the transfer fails, though the body may already hold part of an
        // answer.
        InfluxAnswer answer;
        CURL* easy = curl_easy_init();
        const std::string url = m_url + path;
        curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
        curl_easy_setopt(easy, CURLOPT_TIMEOUT, 30L);
        curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
        if (body) {
            // With the size given, a body holding zero bytes is sent whole. curl does not copy the
            // body, which must outlive the transfer.
            curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
            curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->c_str());
        }
        curl_easy_setopt(easy, CURLOPT_WRITEDATA, &answer.body);
        // The plus turns the lambda into a plain function pointer, which a variadic call needs.
        // Returning any other count would make curl abort.
        curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, +[](char* data, size_t size, size_t count, void* to) {
            static_cast<std::string*>(to)->append(data, size * count);
            return size * count;
        });
        // An HTTP error such as 404 is still CURLE_OK here and shows only in the status.
        if (curl_easy_perform(easy) == CURLE_OK)
            curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &answer.status);
        curl_easy_cleanup(easy);
        return answer;
    }

    TempFolder m_folder;
    QProcess m_process;
    std::string m_url;
    bool m_ready = false;
};

} // namespace veltra::testing_support
