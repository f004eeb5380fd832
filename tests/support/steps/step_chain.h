#pragma once

// The steps of a sequential test program: each works on what the step before it left (the store
// it made, the role's morning it went through). Run whole, every step runs once, in the program's
// order. Run alone (the program with one case's name), a step first runs the steps it follows that
// this process has not run, each once, as its own setup, with the program's cleanup() and init()
// between them as in a whole run; so a case run alone sees the faults of its own step, never the
// absence of an earlier one.
//
//   void TestX::createStore() { STEP_AFTER(m_steps, registerOwner); ... }
//   void TestX::registerOwner() { FIRST_STEP(m_steps); ... }

#include <QByteArray>
#include <QHash>
#include <QMetaObject>
#include <QObject>
#include <QTest>
#include <type_traits>

class StepChain {
    enum class State { Running, Passed, Failed };

public:
    explicit StepChain(QObject *test) : m_test(test) {}
    StepChain(const StepChain &) = delete;
    StepChain &operator=(const StepChain &) = delete;

    // Held for the length of one step: it records how the step ended, however it returned.
    class Entered {
    public:
        Entered(StepChain *chain, QByteArray step, bool ready)
            : m_chain(chain), m_step(std::move(step)), m_ready(ready) {}
        Entered(const Entered &) = delete;
        Entered &operator=(const Entered &) = delete;
        ~Entered() {
            // A data-driven step has passed when all its rows have.
            State &state = m_chain->m_states[m_step];
            if (QTest::currentTestFailed()) state = State::Failed;
            else if (state != State::Failed) state = State::Passed;
        }
        explicit operator bool() const { return m_ready; }

    private:
        StepChain *m_chain;
        QByteArray m_step;
        bool m_ready;
    };

    // Enters `step` (the slot's own name), which works on what `previous` left (null for the
    // first step); false when the step must not go on, with the reason already recorded as its
    // failure.
    [[nodiscard]] Entered enter(const char *step, const char *previous, const char *file, int line) {
        const QByteArray name(step);
        // The next row of a data-driven step finds its earlier steps run already.
        const bool nextRow = QTest::currentDataTag() != nullptr && name == QTest::currentTestFunction() &&
                             m_states.contains(name);
        if (!nextRow) {
            if (m_states.contains(name)) {
                fail("ran a second time: the program lists it after a step that follows it", name, file, line);
                return Entered(this, name, false);
            }
            m_states.insert(name, State::Running);
        }
        return Entered(this, name, previous == nullptr || reach(QByteArray(previous), file, line));
    }

private:
    bool reach(const QByteArray &previous, const char *file, int line) {
        switch (m_states.value(previous, State::Running)) {
        case State::Passed:
            return true;
        case State::Failed:
            fail("follows a step that failed", previous, file, line);
            return false;
        case State::Running:
            if (m_states.contains(previous)) {
                fail("follows a step that is still running (a loop in the chain)", previous, file, line);
                return false;
            }
            break;
        }
        const QMetaObject *meta = m_test->metaObject();
        if (meta->indexOfMethod((previous + "()").constData()) < 0) {
            fail("follows a step that is no test function", previous, file, line);
            return false;
        }
        // A step run as setup has no rows of its own to fetch.
        if (meta->indexOfMethod((previous + "_data()").constData()) >= 0) {
            fail("follows a data-driven step, which cannot run as setup", previous, file, line);
            return false;
        }
        qInfo("running the earlier step %s first", previous.constData());
        QMetaObject::invokeMethod(m_test, previous.constData(), Qt::DirectConnection);
        if (QTest::currentTestFailed()) return false;
        // As between two test functions of a whole run.
        if (meta->indexOfMethod("cleanup()") >= 0) QMetaObject::invokeMethod(m_test, "cleanup", Qt::DirectConnection);
        if (QTest::currentTestFailed()) return false;
        if (meta->indexOfMethod("init()") >= 0) QMetaObject::invokeMethod(m_test, "init", Qt::DirectConnection);
        return !QTest::currentTestFailed();
    }

    static void fail(const char *why, const QByteArray &step, const char *file, int line) {
        QTest::qFail(QByteArray("step chain: " + step + ' ' + why).constData(), file, line);
    }

    QObject *m_test;
    QHash<QByteArray, State> m_states;
};

// The step named by this test function follows `previous`, a test function of the same class.
#define STEP_AFTER(chain, previous)                                                                   \
    static_cast<void>(&std::remove_cvref_t<decltype(*this)>::previous);                              \
    const auto stepEntered_ = (chain).enter(__func__, #previous, __FILE__, __LINE__);               \
    if (!stepEntered_) return

// The step named by this test function starts the chain.
#define FIRST_STEP(chain)                                                                             \
    const auto stepEntered_ = (chain).enter(__func__, nullptr, __FILE__, __LINE__);                 \
    if (!stepEntered_) return
