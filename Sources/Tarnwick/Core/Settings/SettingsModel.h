#pragma once
// The settings window's in-memory mirror of tarnwick.conf. `reload` fills it
// from the store (every show of the window, and after a settings sync wrote
// pulled values) and never writes; assigning a property stores every key
// at once with its clamp and tells the running application through
// `SettingsEffects`. The rest of the application reads `AppSettings`, never
// this model. Main thread.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <QObject>
#include <QString>
#include <QVariant>

namespace tarnwick {

// The values the model holds, with the defaults an empty store reads as.
struct SettingsValues {
    std::string themeName = "auto";
    double backgroundOpacity = 1.0;
    int terminalPadding = 0;
    std::string fontName;
    int fontSize = 13;
    int scrollback = 10000;
    std::string renderer = "auto";
    std::string cursorShape = "bar";
    bool cursorBlink = true;
    bool optionMeta = true;
    bool autoCopy = true;
    bool bellSound = true;
    bool restoreTabs = true;
    bool sessionKeeper = true;
    bool agentPaneCLI = true;
    bool codexAppServer = false;
    bool builtinBrowser = true;
    bool devPreviewChip = true;
    bool builtinMarkdown = true;
    bool markdownLinksInternal = true;
    bool codeLinksInternal = true;
    bool terminalFilesInternal = true;
    bool confirmClose = true;
    bool confirmPaste = true;
    bool notifyCompletion = true;
    bool agentNotifications = true;
    bool ghost = true;
    bool completionMenu = true;
    bool agentReply = true;
    bool failureSuggest = true;
    bool cloudSuggest = false;
    bool aiInvoke = true;
    std::string aiInvokeTrigger = "#";
    std::string aiInvokeBackend = "auto";
    bool narrowFlags = false;
    bool sidebarGlass = true;
    bool quotaPanel = true;
    bool improveDataSharing = true;
    bool webhookEnabled = false;
    std::string webhookURL;
    std::string webhookFormat = "slack";
    std::string webhookChatID;
    bool webhookOnDone = true;
    bool webhookOnBlocked = true;
    std::string languageCode;
    std::string claudeInbound = "default";

    bool operator==(const SettingsValues&) const = default;
};

// What a change tells the rest of the application. Every call has a no-op
// default, so a test fake overrides what it records. Main thread.
class SettingsEffects {
public:
    virtual ~SettingsEffects() = default;
    // The copy-on-select flag changed: Codex's terminal UI option follows.
    virtual void syncCodexAutoCopy(bool /*autoCopy*/) {}
    // Improvement data sharing was turned off: the queued events go.
    virtual void clearImproveQueue() {}
    // Fonts, theme, padding, opacity and panels of every window, and every
    // pane's behaviour (Alt as Meta, scrollback, indicator width, cursor).
    virtual void applyAppearance() {}
    // Every pane's behaviour alone (Alt as Meta, scrollback, indicator
    // width, cursor, screen reads).
    virtual void applyBehavior() {}
    // The settings sync schedules a push.
    virtual void cloudSettingsChanged() {}
    virtual void installAgentCLI() {}
    // The agent command-line socket follows "agentPaneCLI".
    virtual void applyAgentCLISettings() {}
    virtual void syncBrowserGuidance() {}
    // No code: the system language.
    virtual void applyLanguage(const std::optional<std::string>& /*code*/) {}
    // Claude's own "crossSessionInbound"; `setClaudeInbound` answers false
    // when the file could not be read or written.
    virtual std::optional<std::string> claudeInbound() { return std::nullopt; }
    virtual bool setClaudeInbound(const std::optional<std::string>& /*value*/) { return false; }
};

class SettingsModel : public QObject {
    Q_OBJECT
public:
    using Field = std::variant<std::string SettingsValues::*, double SettingsValues::*, int SettingsValues::*,
                               bool SettingsValues::*>;
    // How `reload` reads a row and `apply` writes it.
    enum class Rule {
        text,         // the stored text, else the default
        opacity,      // 0 or absent reads 1.0; clamped into 0.5...1.0
        padding,      // clamped into 0...24
        fontName,     // empty removes the key
        fontSize,     // not above 0 reads 13, else truncated; written unclamped
        scrollback,   // below 1 reads 10000; written clamped into 100...1,000,000
        renderer,     // "auto" or "gpu", anything else stored as "cpu"
        flag,         // a stored Boolean, else `flagDefault`
        changedFlag,  // a flag written only when it differs from the stored one
        trigger,      // one character, "#" when empty
        language,     // written by the language hook only
        claude,       // Claude's settings file, not the store
    };
    struct Property {
        std::string_view name;
        std::string_view key;  // the store key; empty for the Claude row
        Field field;
        Rule rule;
        bool flagDefault = false;
    };
    // The 46 properties in declaration order.
    static const std::vector<Property>& properties();
    static const Property* property(std::string_view name);

    static constexpr double minOpacity = 0.5, maxOpacity = 1.0;
    static constexpr int maxPadding = 24;
    static constexpr int minScrollback = 100, maxScrollback = 1'000'000;

    static SettingsModel& shared();
    explicit SettingsModel(std::shared_ptr<SettingsEffects> effects = nullptr, QObject* parent = nullptr);

    void setEffects(std::shared_ptr<SettingsEffects> effects);
    // The effects set, else ones that do nothing.
    SettingsEffects& effects();
    const SettingsValues& values() const { return values_; }
    bool loading() const { return loading_; }

    void reload();
    void refreshClaudeInbound();

    // Assigns a property and runs its hook (also when the value is the same).
    template <class T>
    void set(T SettingsValues::*field, std::type_identity_t<T> value) {
        const std::string previousInbound = values_.claudeInbound;
        values_.*field = std::move(value);
        changed(fieldName(Field(field)), previousInbound);
    }
    // By name, for bound controls: false for an unknown name or a value that
    // does not convert.
    bool setValue(std::string_view name, const QVariant& value);
    QVariant value(std::string_view name) const;

Q_SIGNALS:
    // A property was assigned (by a control or by `reload`).
    void propertyChanged(const QString& name);
    void reloaded();

private:
    static std::string_view fieldName(const Field& field);
    void changed(std::string_view name, const std::string& previousInbound);
    void apply();
    void applyLanguage();
    void applyClaudeInbound(const std::string& previous);

    SettingsValues values_;
    bool loading_ = false;
    std::shared_ptr<SettingsEffects> effects_;
};

}  // namespace tarnwick
