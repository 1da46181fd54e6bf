#pragma once
// The blocks onboarding pages and the onboarding footer are drawn from: the
// kit's colours, the application icon, three page headers, four kinds of
// row, the key cap, the waiting dots, the primary button and the page dots.
// They take every text from their callers and report input only through
// the actions and bindings they are given. Sizes are pixels. Main thread.

#include <functional>
#include <optional>
#include <vector>

#include <QAbstractButton>
#include <QColor>
#include <QLabel>
#include <QString>
#include <QWidget>

class QPainter;
class QTimer;

namespace tarnwick {

class OKTheme {
public:
    static QColor accent() { return QColor(10, 132, 255); }
    static QColor green() { return QColor(5, 150, 105); }
    // The palette's text colour at `opacity`: the adaptive primary colour.
    static QColor primary(const QWidget& widget, double opacity);
    static QColor rowFill(const QWidget& widget) { return primary(widget, 0.05); }
    static QColor rowStroke(const QWidget& widget) { return primary(widget, 0.07); }
    // Rounded `rect` filled with `rowFill`, inner border in `rowStroke` 0.5 wide.
    static void rowBackground(QPainter& painter, const QWidget& widget, const QRectF& rect, double cornerRadius);
    // The icons the pages name, drawn in the outline style; an unknown name
    // draws nothing.
    static void paintSymbol(QPainter& painter, const QString& name, const QRectF& rect, const QColor& color,
                            double lineWidth);
};

// Text tones: the palette's text colour, or the secondary or tertiary tone of it.
enum class OKTone { primary, secondary, tertiary };
// A label of the kit: `pixelSize` and `weight`, wrapped, never cut short.
QLabel* okLabel(const QString& text, int pixelSize, QFont::Weight weight, OKTone tone,
                Qt::Alignment alignment = Qt::AlignLeft, QWidget* parent = nullptr);

// A box painting the row background behind its children.
class OKBackgroundBox : public QWidget {
    Q_OBJECT
public:
    explicit OKBackgroundBox(double cornerRadius = 10, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double cornerRadius_;
};

// A bool the row shows and writes: `get` when built, `set` on each change.
struct OKBinding {
    std::function<bool()> get{};
    std::function<void(bool)> set{};
};

class OKAppIcon : public QWidget {
    Q_OBJECT
public:
    explicit OKAppIcon(int size, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int size_;
};

class OKWelcomeHeader : public QWidget {
    Q_OBJECT
public:
    OKWelcomeHeader(const QString& title, const QString& body, QWidget* parent = nullptr);
};

class OKStepHeader : public QWidget {
    Q_OBJECT
public:
    OKStepHeader(const QString& title, std::optional<QString> body, QWidget* parent = nullptr);
};

class OKReadyHeader : public QWidget {
    Q_OBJECT
public:
    OKReadyHeader(const QString& title, std::optional<QString> body, QWidget* parent = nullptr);
};

// The 36-px rounded tile with a symbol, of the permission and toggle rows.
class OKIconTile : public QWidget {
    Q_OBJECT
public:
    OKIconTile(const QString& symbol, const QColor& tint, double fillOpacity, QWidget* parent = nullptr);
    QString symbol() const { return symbol_; }
    QColor tint() const { return tint_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor tint_;
    double fillOpacity_;
};

// A filled accent button: the primary button (full width, 36 high) and the
// small grant button of a permission row.
class OKFilledButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Size { small, large };
    OKFilledButton(const QString& title, Size size, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    Size size_;
};

// A plain text button (the footer's secondary, later and back buttons).
class OKTextButton : public QAbstractButton {
    Q_OBJECT
public:
    OKTextButton(const QString& title, OKTone tone, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    OKTone tone_;
};

class OKPermissionRow : public OKBackgroundBox {
    Q_OBJECT
public:
    OKPermissionRow(const QString& icon, const QString& title, const QString& body, bool granted,
                    const QString& grantTitle, const QString& grantedTitle, std::function<void()> action,
                    QWidget* parent = nullptr);
    QString title() const { return title_; }
    QString body() const { return body_; }
    bool granted() const { return granted_; }
    // The grant button while not granted, else null.
    OKFilledButton* grantButton() const { return grantButton_; }
    OKIconTile* tile() const { return tile_; }
    QLabel* grantedLabel() const { return grantedLabel_; }

private:
    QString title_;
    QString body_;
    bool granted_;
    OKIconTile* tile_;
    OKFilledButton* grantButton_ = nullptr;
    QLabel* grantedLabel_ = nullptr;
};

class OKToggleRow : public OKBackgroundBox {
    Q_OBJECT
public:
    OKToggleRow(const QString& icon, const QString& title, std::optional<QString> body, OKBinding isOn,
                QWidget* parent = nullptr);
    QString title() const { return title_; }
    QAbstractButton* toggle() const { return toggle_; }

private:
    QString title_;
    QAbstractButton* toggle_;
};

class OKConsentRow : public OKBackgroundBox {
    Q_OBJECT
public:
    OKConsentRow(const QString& title, const QString& body, OKBinding isOn, QWidget* parent = nullptr);
    QString title() const { return title_; }
    QAbstractButton* toggle() const { return toggle_; }

private:
    QString title_;
    QAbstractButton* toggle_;
};

class OKKeycap : public QWidget {
    Q_OBJECT
public:
    explicit OKKeycap(const QString& text, QWidget* parent = nullptr);
    QString text() const { return text_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
};

class OKHintRow : public QWidget {
    Q_OBJECT
public:
    OKHintRow(std::vector<QString> keys, std::optional<QString> icon, const QString& label, QWidget* parent = nullptr);
    QString label() const { return label_; }
    const std::vector<QString>& keys() const { return keys_; }

protected:
    // Draws the leading symbol.
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::vector<QString> keys_;
    QString label_;
};

class OKWaitingDots : public QWidget {
    Q_OBJECT
public:
    explicit OKWaitingDots(const QString& text, QWidget* parent = nullptr);
    int phase() const { return phase_; }
    // One timer fire (tests step the dots without waiting).
    void advancePhase();

private:
    class Dots;
    int phase_ = 0;
    Dots* dots_;
    QTimer* timer_;
};

class OKPrimaryButton : public OKFilledButton {
    Q_OBJECT
public:
    OKPrimaryButton(const QString& title, std::function<void()> action, QWidget* parent = nullptr);
};

class OKPageDots : public QWidget {
    Q_OBJECT
public:
    OKPageDots(int index, int count, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }
    int index() const { return index_; }
    int count() const { return count_; }
    // The circle `i`, in this view's coordinates.
    QRectF dotRect(int i) const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int index_;
    int count_;
};

}  // namespace tarnwick
