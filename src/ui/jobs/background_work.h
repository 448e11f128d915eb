#pragma once

// The one way the window works in the background: decoding, a live feed, the
// CSV file and the screenshot's conversion all run through BackgroundWork.
//
// - Every run has an id of its own and a stop token.
// - What a worker posts while it runs reaches the owner only while its run is
//   the current one; a result of an older run can never be taken for a newer one's.
// - Every run ends with exactly one result, delivered on the owner's thread:
//   the worker's own when it returns, also after a stop (the records of a live
//   run up to the stop, for instance), or nothing when it had to be abandoned.
// - stop() waits a bounded time for the worker to return, then abandons it:
//   exit never waits on a file system or a network. An abandoned worker keeps
//   only what it was given and can no longer reach the owner. Exit asks every
//   job with requestStop() first, then stops them all by one deadline.
// - A run whose thread cannot start ends at once, and start() says why.

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <stop_token>
#include <string>
#include <system_error>
#include <thread>
#include <utility>

namespace veltra::ui {

/// How long stop() waits for a worker before it leaves it behind.
inline constexpr std::chrono::milliseconds kStopWait{500};

/// When a stop waits no longer; none: kStopWait from now. Exit gives all its
/// jobs one, so that it waits once for all of them.
using StopDeadline = std::optional<std::chrono::steady_clock::time_point>;

namespace detail {
/// Runs a worker's body on a thread of its own; throws std::system_error when
/// no thread can be started. Tests put a failing one in its place.
inline std::function<void(std::function<void()>)> g_startThread = [](std::function<void()> body) {
    std::thread(std::move(body)).detach();
};
} // namespace detail

template <typename Result>
class BackgroundWork {
    struct State;

public:
    /// What a worker holds of its run.
    class Run {
    public:
        std::uint64_t id() const { return m_state->id; }
        std::stop_token stopToken() const { return m_state->stop.get_token(); }
        /// Queues @p call to the owner's thread; it runs there only while this
        /// run is still the current one.
        void post(std::function<void()> call) const
        {
            QCoreApplication* app = QCoreApplication::instance(); // outlives every owner
            if (!app)
                return;
            QMetaObject::invokeMethod(app, [owner = m_owner, work = m_work, state = m_state, call = std::move(call)] {
                if (owner && work->m_current == state)
                    call();
            }, Qt::QueuedConnection);
        }

    private:
        friend class BackgroundWork;
        Run(QPointer<QObject> owner, BackgroundWork* work, std::shared_ptr<State> state)
            : m_owner(std::move(owner)), m_work(work), m_state(std::move(state))
        {
        }
        QPointer<QObject> m_owner;
        BackgroundWork* m_work; ///< only dereferenced on the owner's thread while the owner lives
        std::shared_ptr<State> m_state;
    };
    using Work = std::function<Result(const Run&)>;
    /// Takes the result of a run: nothing when its worker was abandoned.
    using Delivery = std::function<void(std::optional<Result>)>;

    /// @p owner, which holds this object, is where everything is delivered.
    explicit BackgroundWork(QObject* owner) : m_owner(owner) {}
    ~BackgroundWork() { stop(); }
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;

    bool isRunning() const { return m_current != nullptr; }

    /// Starts @p work, a callable as Work, on a thread of its own unless a run
    /// is going on; its result goes to @p deliver. Returns the run's id, 0 when
    /// not started: a run is going on, or no thread could be started, and then
    /// startFailure() says why and nothing is delivered.
    template <typename Callable>
    std::uint64_t start(Callable work, Delivery deliver)
    {
        m_startFailure.clear();
        if (m_current)
            return 0;
        auto state = std::make_shared<State>(++m_lastId, std::move(deliver));
        m_current = state;
        try {
            detail::g_startThread(makeBody(Run(m_owner, this, state), std::move(work)));
        } catch (const std::system_error& error) {
            // Out of threads or memory: the run must not stay current for ever.
            m_current.reset();
            m_startFailure = "cannot start a background thread: " + error.code().message();
            return 0;
        }
        return state->id;
    }

    /// Why the last start() could start no thread; empty when it could.
    const std::string& startFailure() const { return m_startFailure; }

    /// Asks the current run to stop without waiting for it; stop() then waits.
    void requestStop()
    {
        if (m_current)
            m_current->stop.request_stop();
    }

    /// Asks the current run to stop and delivers its result now: the worker's,
    /// when it returns by @p deadline (within kStopWait unless given), else
    /// nothing, and the worker is left behind.
    void stop(StopDeadline deadline = std::nullopt)
    {
        if (!m_current)
            return;
        const std::shared_ptr<State> state = m_current;
        state->stop.request_stop();
        {
            std::unique_lock lock(state->mutex);
            state->endedChanged.wait_until(lock, deadline.value_or(std::chrono::steady_clock::now() + kStopWait),
                                           [&] { return state->ended; });
        }
        finish(state);
    }

private:
    template <typename Callable>
    static std::function<void()> makeBody(Run run, Callable work)
    {
        // Shared, so that a callable that only moves fits a std::function.
        return [run = std::move(run), job = std::make_shared<Callable>(std::move(work))] {
            std::optional<Result> result((*job)(run));
            const std::shared_ptr<State>& state = run.m_state;
            {
                const std::lock_guard lock(state->mutex);
                state->result = std::move(result);
                state->ended = true;
            }
            state->endedChanged.notify_all();
            run.post([work = run.m_work, state] { work->finish(state); });
        };
    }

    struct State {
        State(std::uint64_t runId, Delivery deliverResult) : id(runId), deliver(std::move(deliverResult)) {}
        const std::uint64_t id;
        const Delivery deliver; ///< called on the owner's thread only
        std::stop_source stop;
        std::mutex mutex;
        std::condition_variable endedChanged;
        bool ended = false;
        std::optional<Result> result; ///< the worker's, once ended
    };

    // On the owner's thread: the run ends here, once.
    void finish(const std::shared_ptr<State>& state)
    {
        if (m_current != state)
            return;
        m_current.reset();
        std::optional<Result> result;
        {
            const std::lock_guard lock(state->mutex);
            if (state->ended)
                result = std::move(state->result);
        }
        state->deliver(std::move(result));
    }

    QPointer<QObject> m_owner;
    std::uint64_t m_lastId = 0;
    std::shared_ptr<State> m_current;
    std::string m_startFailure;
};

} // namespace veltra::ui
