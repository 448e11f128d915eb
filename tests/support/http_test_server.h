#pragma once

// A submit server on 127.0.0.1 for the sharing tests: it records every request
// and answers as the test tells it, with a status and a text, by hanging, or
// by closing the connection.

#include "live/loopback_listener.h"

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <list>
#include <map>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace veltra::testing_support {

struct HttpRequest {
    std::string method;
    std::string target;
    std::string contentType;
    std::string userAgent;
    std::string contentEncoding;
    std::string authorization;
    std::string body;
    std::chrono::steady_clock::time_point time;
    int status = 0; ///< what it was answered; 0 when it was not (hung, closed)
};

/// The fields of a form body, decoded.
inline std::map<std::string, std::string> formFields(const std::string& body)
{
    std::map<std::string, std::string> fields;
    std::size_t start = 0;
    while (start <= body.size()) {
        const std::size_t end = std::min(body.find('&', start), body.size());
        const std::string pair = body.substr(start, end - start);
        const std::size_t equals = pair.find('=');
        std::string value;
        for (std::size_t i = equals == std::string::npos ? pair.size() : equals + 1; i < pair.size(); ++i) {
            if (pair[i] == '+') {
                value += ' ';
            } else if (pair[i] == '%' && i + 2 < pair.size()) {
                value += static_cast<char>(std::strtol(pair.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else {
                value += pair[i];
            }
        }
        fields[pair.substr(0, equals)] = value;
        start = end + 1;
    }
    return fields;
}

/// Why a server that checks the sharing convention to the letter refuses
/// @p body; empty when it takes it.
inline std::string conventionProblem(const std::string& body)
{
    const std::map<std::string, std::string> fields = formFields(body);
    const std::pair<const char*, const char*> checks[] = {
        {"noradID", "[0-9]{1,9}"},
        {"source", ".{1,45}"},
        {"timestamp", "[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}(\\.[0-9]{1,6})?Z"},
        {"frame", "([0-9A-Fa-f]{2})+"},
        {"locator", "longLat"},
        {"longitude", "(180|1[0-7][0-9]|[0-9]{1,2})\\.[0-9]{1,10}[EW]"},
        {"latitude", "(90|[0-8]?[0-9])\\.[0-9]{1,10}[NS]"},
    };
    for (const auto& [name, pattern] : checks) {
        const auto field = fields.find(name);
        if (field == fields.end())
            return std::string(name) + " missing";
        if (!std::regex_match(field->second, std::regex(pattern)))
            return std::string(name) + " malformed: " + field->second;
    }
    return {};
}

struct HttpReply {
    enum class Kind { Answer, Hang, Close };
    Kind kind = Kind::Answer;
    int status = 201;
    std::string body = "ok";

    static HttpReply answer(int status, std::string body = "ok") { return {Kind::Answer, status, std::move(body)}; }
    static HttpReply hang() { return {Kind::Hang, 0, {}}; }
    static HttpReply close() { return {Kind::Close, 0, {}}; }
};

class HttpTestServer {
public:
    HttpTestServer()
    {
        const LoopbackListener listener = listenOnLoopback(0);
        EXPECT_GE(listener.fd, 0) << listener.error;
        m_listener = listener.fd;
        m_port = listener.port;
        m_accepting = std::thread([this] { accept(); });
    }
    ~HttpTestServer()
    {
        m_stopping = true;
        m_accepting.join();
        for (std::thread& connection : m_connections)
            connection.join();
        ::close(m_listener);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    std::string url(const std::string& path = "/submit") const
    {
        return "http://127.0.0.1:" + std::to_string(m_port) + path;
    }
    /// The next requests get @p replies in turn, then the usual answer.
    void script(std::vector<HttpReply> replies)
    {
        const std::lock_guard lock(m_mutex);
        m_script.insert(m_script.end(), replies.begin(), replies.end());
    }
    void answerAlways(HttpReply reply)
    {
        const std::lock_guard lock(m_mutex);
        m_usual = std::move(reply);
    }
    /// From now on, a request whose form breaks the sharing convention gets
    /// 400 with the reason, as the convention's own receiver answers.
    void checkTheConvention()
    {
        const std::lock_guard lock(m_mutex);
        m_checkConvention = true;
    }
    std::vector<HttpRequest> requests() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests;
    }
    /// The bodies of the requests, in the order they came.
    std::vector<std::string> bodies() const
    {
        const std::lock_guard lock(m_mutex);
        std::vector<std::string> bodies;
        for (const HttpRequest& request : m_requests)
            bodies.push_back(request.body);
        return bodies;
    }
    std::size_t requestCount() const
    {
        const std::lock_guard lock(m_mutex);
        return m_requests.size();
    }
    /// Waits until @p count requests came; false when they did not within @p timeout.
    bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const
    {
        std::unique_lock lock(m_mutex);
        return m_arrived.wait_for(lock, timeout, [&] { return m_requests.size() >= count; });
    }

private:
    void accept()
    {
        while (!m_stopping) {
            pollfd listener{m_listener, POLLIN, 0};
            if (::poll(&listener, 1, 20) != 1)
                continue;
            const int client = ::accept4(m_listener, nullptr, nullptr, SOCK_CLOEXEC);
            if (client >= 0)
                m_connections.emplace_back([this, client] { serve(client); });
        }
    }

    // Reads what is there into @p data; false when the connection ended or the server stops.
    bool readMore(int client, std::string& data) const
    {
        while (!m_stopping) {
            pollfd peer{client, POLLIN, 0};
            if (::poll(&peer, 1, 20) != 1)
                continue;
            char buffer[65536];
            const ssize_t got = ::recv(client, buffer, sizeof buffer, 0);
            if (got <= 0)
                return false;
            data.append(buffer, static_cast<std::size_t>(got));
            return true;
        }
        return false;
    }

    static std::string header(const std::string& head, const std::string& name)
    {
        std::string lower = head;
        for (char& c : lower)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        const std::size_t at = lower.find("\r\n" + name + ":");
        if (at == std::string::npos)
            return {};
        std::size_t start = at + name.size() + 3;
        while (start < head.size() && head[start] == ' ')
            ++start;
        return head.substr(start, head.find("\r\n", start) - start);
    }

    void serve(int client)
    {
        std::string data;
        while (!m_stopping) {
            std::size_t headEnd = 0;
            while ((headEnd = data.find("\r\n\r\n")) == std::string::npos)
                if (!readMore(client, data)) {
                    ::close(client);
                    return;
                }
            const std::string head = data.substr(0, headEnd);
            const std::size_t length = std::strtoul(header(head, "content-length").c_str(), nullptr, 10);
            while (data.size() < headEnd + 4 + length)
                if (!readMore(client, data)) {
                    ::close(client);
                    return;
                }
            HttpRequest request;
            const std::size_t space = head.find(' ');
            request.method = head.substr(0, space);
            request.target = head.substr(space + 1, head.find(' ', space + 1) - space - 1);
            request.contentType = header(head, "content-type");
            request.userAgent = header(head, "user-agent");
            request.contentEncoding = header(head, "content-encoding");
            request.authorization = header(head, "authorization");
            request.body = data.substr(headEnd + 4, length);
            request.time = std::chrono::steady_clock::now();
            data.erase(0, headEnd + 4 + length);
            HttpReply reply;
            {
                const std::lock_guard lock(m_mutex);
                m_requests.push_back(request);
                if (m_script.empty()) {
                    reply = m_usual;
                } else {
                    reply = m_script.front();
                    m_script.pop_front();
                }
                if (m_checkConvention)
                    if (const std::string problem = conventionProblem(request.body); !problem.empty())
                        reply = HttpReply::answer(400, problem);
                m_requests.back().status = reply.kind == HttpReply::Kind::Answer ? reply.status : 0;
            }
            m_arrived.notify_all();
            if (reply.kind == HttpReply::Kind::Hang) {
                while (!m_stopping && readMore(client, data)) {
                }
            }
            if (reply.kind != HttpReply::Kind::Answer)
                break;
            const std::string answer = "HTTP/1.1 " + std::to_string(reply.status) + " Status\r\nContent-Length: " +
                                       std::to_string(reply.body.size()) + "\r\n\r\n" + reply.body;
            ::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        ::close(client);
    }

    int m_listener = -1;
    std::uint16_t m_port = 0;
    std::atomic<bool> m_stopping{false};
    std::thread m_accepting;
    std::list<std::thread> m_connections; ///< touched by the accepting thread only, until it is joined
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_arrived;
    std::vector<HttpRequest> m_requests;
    std::deque<HttpReply> m_script;
    HttpReply m_usual;
    bool m_checkConvention = false;
};

} // namespace veltra::testing_support
