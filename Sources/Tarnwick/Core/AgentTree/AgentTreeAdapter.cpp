// The model's adapter queue: blocking reads (databases, folder walks, tails)
// run on a thread of the model's own, one job at a time, and their results
// are applied back on the main thread.

#include <QMetaObject>

#include "Tarnwick/Core/AgentTree/AgentTreeModel.h"

namespace tarnwick {

bool AgentTreeModel::runAdapterJob(std::function<AdapterApply()> work) {
    if (adapterBusy_) return false;
    if (!adapterThread_) {
        adapterThread_ = new QThread;
        adapterThread_->setObjectName("tree.adapter");
        adapterContext_ = new QObject;
        adapterContext_->moveToThread(adapterThread_);
        adapterThread_->start(QThread::LowPriority);
    }
    adapterBusy_ = true;
    // The destructor waits for the thread, so `this` outlives the job; a
    // queued call to a destroyed model is discarded by Qt.
    QMetaObject::invokeMethod(adapterContext_, [this, work = std::move(work)] {
        AdapterApply apply;
        try {
            apply = work();
        } catch (...) {
            // A failed read applies nothing; the queue frees up all the same.
        }
        QMetaObject::invokeMethod(
            this,
            [this, apply = std::move(apply)] {
                adapterBusy_ = false;
                if (apply) apply(*this);
            },
            Qt::QueuedConnection);
    }, Qt::QueuedConnection);
    return true;
}

}  // namespace tarnwick
