#pragma once

#include <QMetaObject>
#include <QObject>

#include <memory>
#include <mutex>
#include <utility>

// The address through which workers post results to one UI object. The object closes it
// in its destructor; from then on posts are dropped. The lock makes the check and the
// post one step, so a worker never posts to an object that is being destroyed, and Qt
// discards whatever was already queued for the object when it goes.
class Mailbox {
public:
    explicit Mailbox(QObject* owner) : _owner(owner) { }

    static std::shared_ptr<Mailbox> create(QObject* owner) { return std::make_shared<Mailbox>(owner); }

    template <typename Fn>
    bool post(Fn&& fn)
    {
        std::lock_guard lock(_mutex);
        if (!_owner)
            return false;
        QMetaObject::invokeMethod(_owner, std::forward<Fn>(fn), Qt::QueuedConnection);
        return true;
    }

    void close()
    {
        std::lock_guard lock(_mutex);
        _owner = nullptr;
    }

private:
    std::mutex _mutex;
    QObject* _owner;
};
