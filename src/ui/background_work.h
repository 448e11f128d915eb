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
//   only what it was given and can no longer reach the owner.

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
#include <thread>
#include <utility>

namespace veltra::ui {

/// How long stop() waits for a worker before it leaves it behind.
inline constexpr std::chrono::milliseconds kStopWait{500};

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
    /// not started.
    template <typename Callable>
    std::uint64_t start(Callable work, Delivery deliver)
    {
        if (m_current)
            return 0;
        auto state = std::make_shared<State>(++m_lastId, std::move(deliver));
        m_current = state;
        std::thread([run = Run(m_owner, this, state), work = std::move(work)] {
            std::optional<Result> result(work(run));
            const std::shared_ptr<State>& state = run.m_state;
            {
                const std::lock_guard lock(state->mutex);
                state->result = std::move(result);
                state->ended = true;
            }
            state->endedChanged.notify_all();
            run.post([work = run.m_work, state] { work->finish(state); });
        }).detach();
        return state->id;
    }

    /// Asks the current run to stop and delivers its result now: the worker's,
    /// when it returns within kStopWait, else nothing, and the worker is left behind.
    void stop()
    {
        if (!m_current)
            return;
        const std::shared_ptr<State> state = m_current;
        state->stop.request_stop();
        {
            std::unique_lock lock(state->mutex);
            state->endedChanged.wait_for(lock, kStopWait, [&] { return state->ended; });
        }
        finish(state);
    }

private:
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
};

} // namespace veltra::ui
