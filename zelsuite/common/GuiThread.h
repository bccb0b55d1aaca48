#pragma once

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>
#include <utility>

// The suite's one thread rule.
//
// Widgets, views and dialogs belong to the GUI thread and are touched there only. Work that begins on
// another thread reaches them in one way: as a signal of an object of the GUI thread, connected with the
// automatic type, or as a call handed to runOnThreadOf. Qt then runs the slot at once when the work
// begins on the GUI thread itself, and queues it behind the GUI thread's other work when it begins on
// any other thread; a queued call whose receiver has gone is dropped with it.
//
// The other threads:
// - the client library's reader and event dispatcher of each connection, and a job's thread while it
//   makes a request, call the library's listeners. The one listener of each library object in the
//   window is its adapter beside the widget that shows it (LocoDecoderModel, SwitchDecoderModel,
//   FeedbackModel, PowerModel, ProgramModel, SystemModel, ServiceModel): it turns each call into a
//   signal and touches nothing else. The answer to a request of the GUI thread is reported on the GUI
//   thread, so the widget shows it before the request returns;
// - the starter thread of each service child (ProcessStarter) reads the child's lines and posts its
//   release and its end;
// - the job threads behind a busy dialog (BusyJob, Installer) end the dialog when they are done.
// Any thread writes rows to the MessageLog, which follows the same rule.
//
// A slot that touches widgets starts with assertGuiThread: in a debug build a call off the GUI thread
// stops the program at once, where it would otherwise corrupt a widget now and then.
inline void assertGuiThread(const char* where) {
    Q_ASSERT_X(QCoreApplication::instance() == nullptr ||
                   QThread::currentThread() == QCoreApplication::instance()->thread(),
               where, "called off the GUI thread");
    Q_UNUSED(where);
}

#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZELSUITE_THREAD_CHECKER 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) && !defined(ZELSUITE_THREAD_CHECKER)
#define ZELSUITE_THREAD_CHECKER 1
#endif

#ifdef ZELSUITE_THREAD_CHECKER
extern "C" void AnnotateIgnoreWritesBegin(const char* file, int line);
extern "C" void AnnotateIgnoreWritesEnd(const char* file, int line);
#endif

// Runs call (a member function of receiver without arguments, or a functor) on receiver's thread by the
// rule above; type may ask for the call to be queued even on receiver's own thread.
//
// Under the thread checker: the call object is built here, inline, and read on the receiver's thread,
// while what orders the two is Qt's event queue, whose locks the checker does not see in a Qt built
// without it. The writes that build the call object are left out of the record, so its reading is not
// taken for a race; what the call itself does on either thread is checked as everything else.
template <class Receiver, class Call>
void runOnThreadOf(Receiver* receiver, Call&& call, Qt::ConnectionType type = Qt::AutoConnection) {
#ifdef ZELSUITE_THREAD_CHECKER
    AnnotateIgnoreWritesBegin(__FILE__, __LINE__);
#endif
    QMetaObject::invokeMethod(receiver, std::forward<Call>(call), type);
#ifdef ZELSUITE_THREAD_CHECKER
    AnnotateIgnoreWritesEnd(__FILE__, __LINE__);
#endif
}
