#pragma once

#include "mapdb/Mark.h"
#include "mapdb/MarkStore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QThread>
#include <QTimer>

#include <map>
#include <memory>

namespace mapdb {

// Runs a store's requests on a thread of its own, one at a time in the order they came: the
// only user of the store and of its connection. Lives on that thread; talks by queued signals.
class StoreWorker : public QObject {
    Q_OBJECT

  public:
    // How long a write whose commit lost its connection keeps asking the server whether it
    // was stored, and how often.
    static constexpr int kAskForMs = 20000;
    static constexpr int kAskEveryMs = 500;

    explicit StoreWorker(std::unique_ptr<MarkStore> store);
    ~StoreWorker() override;

  public Q_SLOTS:
    void append(quint64 request, mapdb::NewMark mark);
    // Lets the store go, on this thread, and ends the thread: after every request before it.
    void finish();

  Q_SIGNALS:
    void appended(quint64 request, mapdb::StoredMark stored);
    // uncertain: the server could not be asked whether the mark was stored.
    void appendFailed(quint64 request, QString text, bool uncertain);

  private:
    std::unique_ptr<MarkStore> store_;
};

// The window's side of one open store: queues requests to the store's worker thread and hands
// back their results as signals, on the window's thread. While a request has waited longer
// than kBusyAfterMs, busyChanged says what is waited for.
class StoreThread : public QObject {
    Q_OBJECT

  public:
    static constexpr int kBusyAfterMs = 300;

    // The store is used on the worker thread only, from its first statement on.
    explicit StoreThread(std::unique_ptr<MarkStore> store, QObject* parent = nullptr);
    // Waits for the requests queued so far, then ends the thread.
    ~StoreThread() override;

    const QString& label() const { return label_; }

    // Queues the mark's write; gives the request's number, which appended or appendFailed
    // carries. A mark without a token gets one here.
    quint64 append(NewMark mark);
    // Requests queued and not answered yet.
    int pending() const { return int(waiting_.size()); }
    // Waits until every request queued so far has run, and hands out their answers.
    void settle();

  Q_SIGNALS:
    void appended(quint64 request, mapdb::StoredMark stored);
    void appendFailed(quint64 request, QString text, bool uncertain);
    // What the oldest request waits for, in words for the status bar ("Storing the mark in
    // file ..."); empty once nothing has waited longer than kBusyAfterMs.
    void busyChanged(const QString& waitingFor);

  private:
    void answered(quint64 request);
    void updateBusy();

    QString label_;
    QThread thread_;
    StoreWorker* worker_;
    quint64 nextRequest_ = 1;
    struct Waiting {
        QString what;
        qint64 queuedAt = 0;  // on clock_, in ms
    };
    std::map<quint64, Waiting> waiting_;  // by request
    QElapsedTimer clock_;
    QTimer busyTimer_;
    bool busy_ = false;
};

}  // namespace mapdb
