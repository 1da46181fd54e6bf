// A program that offers a payload under the application's private drag
// type, as another program could: pressing its window starts the drag. It
// prints "ready X Y" (the window's centre on the screen) once shown.
#include <QApplication>
#include <QDrag>
#include <QMimeData>
#include <QMouseEvent>
#include <QTimer>
#include <QWidget>

#include <cstdio>

namespace {

class Offer : public QWidget {
public:
    explicit Offer(QByteArray payload) : payload_(std::move(payload)) {}

protected:
    void mouseMoveEvent(QMouseEvent* event) override {
        if (!(event->buttons() & Qt::LeftButton) || dragging_) return;
        dragging_ = true;
        auto* drag = new QDrag(this);
        auto* mime = new QMimeData;
        mime->setData(QStringLiteral("application/x-tarnwick-row"), payload_);
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction | Qt::CopyAction);
        dragging_ = false;
    }

private:
    QByteArray payload_;
    bool dragging_ = false;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    Offer offer(argc > 1 ? QByteArray(argv[1]) : QByteArray("id:"));
    offer.setGeometry(1200, 820, 200, 120);
    offer.show();
    QTimer::singleShot(500, [&offer] {
        const QPoint centre = offer.mapToGlobal(offer.rect().center());
        std::printf("ready %d %d\n", centre.x(), centre.y());
        std::fflush(stdout);
    });
    return app.exec();
}
