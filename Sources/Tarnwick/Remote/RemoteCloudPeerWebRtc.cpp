/*
 * Drives webrtcbin through signals and promises and turns the outcomes into calls on the peer's
 * callbacks and completions. build() makes the pipeline, the bus thread and the signal handlers
 * for both roles, which differ in who makes the data channel. Offers and answers go through
 * createDescription and then setLocal, so a completion receives SDP that is already applied.
 * WebRtcBinChannel passes the channel's signals on to its delegate. close() undoes build() and
 * runs from the destructor too; after it a new connection can be built.
 */
#include "Tarnwick/Remote/RemoteCloudPeerWebRtc.h"

#define GST_USE_UNSTABLE_API
#include <gst/gst.h>
#include <gst/sdp/sdp.h>
#include <gst/webrtc/webrtc.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Tarnwick/Core/Basics/TWDebugLog.h"

namespace tarnwick {

namespace {

// GStreamer must be initialised before its other calls; call_once holds back peers built on other
// threads until that is done.
void ensureGStreamer() {
    static std::once_flag once;
    std::call_once(once, [] { gst_init(nullptr, nullptr); });
}

// Takes `error` and frees it; with null the detail is just `what`. Code 0 keeps these apart from
// the HostError codes, which start at 1.
base::Error gstError(const std::string& what, GError* error) {
    std::string detail = what;
    if (error) {
        detail += ": ";
        detail += error->message;
        g_error_free(error);
    }
    return {0, detail};
}

// The reply's error, or none; takes the promise's reference.
std::optional<base::Error> promiseError(GstPromise* promise, const std::string& what) {
    // The callers are promise change callbacks, so the promise is already settled and the wait
    // only reads its result. An interrupted or expired promise has no reply and counts as a
    // failure; a reply without an "error" field is success.
    const GstPromiseResult result = gst_promise_wait(promise);
    const GstStructure* reply = result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(promise) : nullptr;
    std::optional<base::Error> failure;
    if (result != GST_PROMISE_RESULT_REPLIED) {
        failure = base::Error{0, what + ": no reply"};
    } else if (reply && gst_structure_has_field(reply, "error")) {
        GError* error = nullptr;
        gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
        failure = gstError(what, error);
    }
    // The reply belongs to the promise, so the reference goes after the last read. The GError was
    // copied out of the structure and is freed by gstError.
    gst_promise_unref(promise);
    return failure;
}

// The description stays the caller's. Text that cannot be made gives an empty string.
std::string sdpText(GstWebRTCSessionDescription* description) {
    gchar* text = gst_sdp_message_as_text(description->sdp);
    std::string out = text ? text : "";
    g_free(text);
    return out;
}

// A completion carried through a GStreamer promise.
template <typename T>
struct Pending {
    std::function<void(T)> done;
    GstElement* webrtc = nullptr;  // referenced
    // Runs from the promise's destroy notify, so the element stays referenced for as long as the
    // promise may still call back.
    ~Pending() {
        if (webrtc) gst_object_unref(webrtc);
    }
};

}  // namespace

// The channel over a GstWebRTCDataChannel. Signal handlers hold the wrapper
// weakly, so one that fires while the wrapper goes finds nothing.
class WebRtcBinChannel final : public RemoteDataChannel, public std::enable_shared_from_this<WebRtcBinChannel> {
public:
    // A factory, because the handlers need a weak_ptr and the constructor has no shared_ptr to
    // take one from. The caller keeps its own reference to `channel`.
    static std::shared_ptr<WebRtcBinChannel> wrap(GstWebRTCDataChannel* channel) {
        auto self = std::shared_ptr<WebRtcBinChannel>(new WebRtcBinChannel(channel));
        auto connect = [&](const char* signal, GCallback callback) {
            // Every handler owns a weak_ptr on the heap, which the closure's notify deletes when
            // the handler is disconnected. The ids are kept for the destructor.
            self->handlers_.push_back(g_signal_connect_data(
                channel, signal, callback, new std::weak_ptr<WebRtcBinChannel>(self),
                [](gpointer data, GClosure*) { delete static_cast<std::weak_ptr<WebRtcBinChannel>*>(data); },
                GConnectFlags(0)));
        };
        // The unary plus turns the lambda into a plain function pointer, and the extra parentheses
        // stop its commas from splitting the macro's arguments.
        connect("notify::ready-state", G_CALLBACK((+[](GObject*, GParamSpec*, gpointer data) {
                    if (auto s = static_cast<std::weak_ptr<WebRtcBinChannel>*>(data)->lock()) s->notifyState();
                })));
        connect("on-message-string", G_CALLBACK((+[](GObject*, gchar* text, gpointer data) {
                    if (auto s = static_cast<std::weak_ptr<WebRtcBinChannel>*>(data)->lock())
                        if (auto d = s->delegate()) d->dataChannelDidReceiveMessage(text ? text : "", false);
                })));
        connect("on-message-data", G_CALLBACK((+[](GObject*, GBytes* bytes, gpointer data) {
                    // The locked pointer keeps the wrapper alive until the delegate call returns.
                    auto s = static_cast<std::weak_ptr<WebRtcBinChannel>*>(data)->lock();
                    auto d = s ? s->delegate() : nullptr;
                    if (!d) return;
                    gsize size = 0;
                    // Empty GBytes can give a null pointer, which std::string must not receive, so
                    // "" with size 0 takes its place. The explicit size keeps zero bytes inside a
                    // binary message.
                    const auto* raw = bytes ? static_cast<const char*>(g_bytes_get_data(bytes, &size)) : nullptr;
                    d->dataChannelDidReceiveMessage(std::string(raw ? raw : "", size), true);
                })));
        return self;
    }

    // webrtcbin may hold the channel longer than the wrapper lives, so the handlers are removed
    // while the wrapper's own reference still keeps it valid.
    ~WebRtcBinChannel() override {
        for (gulong handler : handlers_) g_signal_handler_disconnect(channel_, handler);
        gst_object_unref(channel_);
    }

    // A forced close outranks the element's property, which may stay at an earlier state once the
    // pipeline has stopped. Values without a case of their own count as connecting.
    State readyState() const override {
        if (forcedClosed_) return State::closed;
        GstWebRTCDataChannelState state{};
        g_object_get(channel_, "ready-state", &state, nullptr);
        switch (state) {
            case GST_WEBRTC_DATA_CHANNEL_STATE_OPEN: return State::open;
            case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSING: return State::closing;
            case GST_WEBRTC_DATA_CHANNEL_STATE_CLOSED: return State::closed;
            default: return State::connecting;
        }
    }

    // False after a forced close or when GStreamer refuses the message; the reason is freed, not
    // reported.
    bool sendData(std::string_view bytes, bool isBinary) override {
        if (forcedClosed_) return false;
        GError* error = nullptr;
        gboolean ok = FALSE;
        if (isBinary) {
            GBytes* data = g_bytes_new(bytes.data(), bytes.size());
            ok = gst_webrtc_data_channel_send_data_full(channel_, data, &error);
            g_bytes_unref(data);
        } else {
            // The C call needs a terminating zero, which a string_view does not promise, so the
            // text is copied. Data that can contain zero bytes belongs in a binary message.
            const std::string text(bytes);
            ok = gst_webrtc_data_channel_send_string_full(channel_, text.c_str(), &error);
        }
        if (error) g_error_free(error);
        return ok;
    }

    // Only starts the closing; the delegate learns of the progress through ready-state changes.
    // Does nothing once markClosed() has run.
    void close() override {
        if (!forcedClosed_) gst_webrtc_data_channel_close(channel_);
    }

    // The pipeline has stopped: whatever the element says, the channel is
    // closed, and the delegate hears it once more if it has not yet.
    void markClosed() {
        // Set before the delegate is told, since the delegate reads readyState() for the new state
        // and must find closed there.
        forcedClosed_ = true;
        // The exchange lets repeated calls notify once, and stays quiet if notifyState() has
        // already reported the close.
        if (!closedNotified_.exchange(true))
            if (auto d = delegate()) d->dataChannelDidChangeState();
    }

private:
    explicit WebRtcBinChannel(GstWebRTCDataChannel* channel) : channel_(channel) { gst_object_ref(channel_); }
    void notifyState() {
        // Closed is the last state a delegate hears; later notifications are dropped. The flag is
        // set before the delegate runs, so a markClosed() that follows does not repeat the news.
        if (closedNotified_) return;
        if (readyState() == State::closed) closedNotified_ = true;
        if (auto d = delegate()) d->dataChannelDidChangeState();
    }

    GstWebRTCDataChannel* channel_;
    std::vector<gulong> handlers_;
    std::atomic<bool> forcedClosed_{false};
    std::atomic<bool> closedNotified_{false};
};

struct WebRtcBinPeer::Impl {
    bool localIceOnly = false;
    GstElement* pipeline = nullptr;
    // Borrowed: the pipeline owns the element, so this is valid just as long as `pipeline` is set.
    GstElement* webrtc = nullptr;
    GMainContext* context = nullptr;
    GMainLoop* loop = nullptr;
    GSource* busWatch = nullptr;
    std::thread thread;
    mutable std::mutex lock;  // guards channel
    // Written on a GStreamer thread when the far side's channel arrives, while other threads may
    // be reading it through dataChannel().
    std::shared_ptr<WebRtcBinChannel> channel;
};

WebRtcBinPeer::WebRtcBinPeer(bool localIceOnly) : impl_(std::make_unique<Impl>()) {
    impl_->localIceOnly = localIceOnly;
}

// Tears down a peer that was not closed; after an explicit close() there is nothing left for it to
// do.
WebRtcBinPeer::~WebRtcBinPeer() { close(); }

std::shared_ptr<RemoteCloudPeer> RemoteCloudPeer::create(bool localIceOnly) {
    return std::make_shared<WebRtcBinPeer>(localIceOnly);
}

// Servers are taken in order, and URLs of other schemes are skipped. webrtcbin has a single
// "stun-server" property, hence one STUN string but a list for TURN.
WebRtcBinPeer::IceURLs WebRtcBinPeer::iceURLs(const std::vector<remotekit::IceServer>& servers) {
    IceURLs out;
    auto escape = [](const std::optional<std::string>& text) {
        // With no reserved characters allowed, a ':' or '@' in a name or credential cannot end its
        // field early: "a:b" becomes "a%3Ab". A missing value becomes an empty string.
        gchar* escaped = g_uri_escape_string(text.value_or("").c_str(), nullptr, FALSE);
        std::string s = escaped;
        g_free(escaped);
        return s;
    };
    for (const auto& server : servers) {
        for (const auto& url : server.urls) {
            if (url.starts_with("stun:") && !url.starts_with("stun://")) {
                // webrtcbin takes no query on a STUN server.
                if (out.stun.empty()) out.stun = "stun://" + url.substr(5, url.find('?') - 5);
            } else if (url.starts_with("turn:") || url.starts_with("turns:")) {
                const std::size_t colon = url.find(':');
                out.turn.push_back(url.substr(0, colon) + "://" + escape(server.username) + ":" +
                                   escape(server.credential) + "@" + url.substr(colon + 1));
            }
        }
    }
    return out;
}

base::Result<void> WebRtcBinPeer::createConnection(const std::vector<remotekit::IceServer>& servers) {
    return build(servers, true);
}

// dataChannel() stays null until the far side's channel arrives. Set onRemoteDataChannel
// beforehand, as the handler reads it at that moment.
base::Result<void> WebRtcBinPeer::createAnsweringConnection(const std::vector<remotekit::IceServer>& servers) {
    return build(servers, false);
}

base::Result<void> WebRtcBinPeer::build(const std::vector<remotekit::IceServer>& servers, bool offering) {
    ensureGStreamer();
    Impl& d = *impl_;
    // One pipeline at a time: a second build fails until close() has cleared the first.
    if (d.pipeline) return error(HostError::peerConnectionFailed);
    // Null when the plugin is not installed. Checked before anything is stored, so this failure
    // leaves the peer empty.
    GstElement* webrtc = gst_element_factory_make("webrtcbin", "webrtc");
    if (!webrtc) return error(HostError::peerConnectionFailed);
    d.pipeline = gst_pipeline_new("remote-cloud-peer");
    // The bin takes over the element's floating reference, so `webrtc` needs no unref of its own.
    gst_bin_add(GST_BIN(d.pipeline), webrtc);
    d.webrtc = webrtc;

    // A context of the peer's own lets bus messages be handled without the application running a
    // GLib main loop.
    d.context = g_main_context_new();
    d.loop = g_main_loop_new(d.context, FALSE);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(d.pipeline));
    d.busWatch = gst_bus_create_watch(bus);
    g_source_set_callback(
        d.busWatch, G_SOURCE_FUNC(+[](GstBus*, GstMessage* message, gpointer) -> gboolean {
            if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
                GError* error = nullptr;
                gst_message_parse_error(message, &error, nullptr);
                TWDebugLog::log(std::string("remote-cloud: webrtc pipeline error: ") + (error ? error->message : "?"));
                if (error) g_error_free(error);
            }
            // Keeps the watch attached after an error. Pipeline errors are just logged here; the
            // owner hears of a lost connection through onConnectionState.
            return G_SOURCE_CONTINUE;
        }),
        nullptr, nullptr);
    g_source_attach(d.busWatch, d.context);
    // The watch source holds its own reference to the bus.
    gst_object_unref(bus);
    // The thread gets the loop and context by value. close() joins it before releasing either, so
    // they outlive their use here.
    d.thread = std::thread([loop = d.loop, context = d.context] {
        g_main_context_push_thread_default(context);
        g_main_loop_run(loop);
        g_main_context_pop_thread_default(context);
    });

    g_object_set(webrtc, "bundle-policy", GST_WEBRTC_BUNDLE_POLICY_MAX_BUNDLE, nullptr);
    const IceURLs urls = iceURLs(servers);
    if (!urls.stun.empty()) g_object_set(webrtc, "stun-server", urls.stun.c_str(), nullptr);
    for (const auto& turn : urls.turn) {
        // The emission needs a place for its return value. The result is not examined, so a
        // refused server does not stop the remaining ones from being added.
        gboolean added = FALSE;
        g_signal_emit_by_name(webrtc, "add-turn-server", turn.c_str(), &added);
    }
    // Must come before gathering starts: once an address has been added by hand, the agent uses
    // those added instead of looking up the machine's interfaces. The property read returns a
    // reference, dropped below.
    if (d.localIceOnly) {
        GstWebRTCICE* ice = nullptr;
        g_object_get(webrtc, "ice-agent", &ice, nullptr);
        if (ice) {
            gboolean added = FALSE;
            g_signal_emit_by_name(ice, "add-local-ip-address", "127.0.0.1", &added);
            gst_object_unref(ice);
        }
    }

    // This handler and the ones below receive the raw peer pointer, so close() has to disconnect
    // them before the peer goes; it finds them by that pointer.
    g_signal_connect(webrtc, "on-ice-candidate",
                     G_CALLBACK((+[](GstElement* element, guint mline, gchar* candidate, gpointer data) {
                         auto* self = static_cast<WebRtcBinPeer*>(data);
                         if (!self->onLocalIce || !candidate) return;
                         // webrtcbin reports just the media line's index. The mid is looked up in
                         // the local description, so index 0 with "a=mid:0" yields sdpMid "0"; it
                         // stays unset if the description or attribute is absent.
                         IceCandidate c{.candidate = candidate, .sdpMLineIndex = static_cast<std::int32_t>(mline)};
                         GstWebRTCSessionDescription* local = nullptr;
                         g_object_get(element, "local-description", &local, nullptr);
                         if (local) {
                             if (const GstSDPMedia* media = gst_sdp_message_get_media(local->sdp, mline))
                                 if (const gchar* mid = gst_sdp_media_get_attribute_val(media, "mid")) c.sdpMid = mid;
                             // The property read gave a copy. The mid is already held in a
                             // std::string, so nothing points into it any more.
                             gst_webrtc_session_description_free(local);
                         }
                         self->onLocalIce(c);
                     })),
                     this);
    g_signal_connect(webrtc, "notify::connection-state",
                     G_CALLBACK((+[](GstElement* element, GParamSpec*, gpointer data) {
                         auto* self = static_cast<WebRtcBinPeer*>(data);
                         GstWebRTCPeerConnectionState state{};
                         g_object_get(element, "connection-state", &state, nullptr);
                         // GStreamer's enum has the same order as ConnectionState, so the number
                         // is passed on unchanged: 2 is connected.
                         if (self->onConnectionState) self->onConnectionState(static_cast<int>(state));
                     })),
                     this);
    if (!offering)
        g_signal_connect(webrtc, "on-data-channel", G_CALLBACK((+[](GstElement*, GObject* channel, gpointer data) {
                             auto* self = static_cast<WebRtcBinPeer*>(data);
                             auto wrapped = WebRtcBinChannel::wrap(GST_WEBRTC_DATA_CHANNEL(channel));
                             {
                                 // The lock ends before the callback below, which may call
                                 // dataChannel(); the mutex is not recursive, so holding it there
                                 // would deadlock.
                                 std::lock_guard guard(self->impl_->lock);
                                 self->impl_->channel = wrapped;
                             }
                             if (self->onRemoteDataChannel) self->onRemoteDataChannel(wrapped);
                         })),
                         this);

    // Started after the handlers are connected, so no early signal is missed, and before the
    // channel is made, because webrtcbin accepts channels only once it has left the NULL state.
    if (gst_element_set_state(d.pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE)
        return error(HostError::peerConnectionFailed);
    if (!offering) return {};
    GstWebRTCDataChannel* channel = nullptr;
    // Made before any offer is asked for, so that the offer's SDP includes the data section. Null
    // options leave the channel at its defaults.
    g_signal_emit_by_name(webrtc, "create-data-channel", channelLabel, nullptr, &channel);
    if (!channel) return error(HostError::dataChannelFailed);
    auto wrapped = WebRtcBinChannel::wrap(channel);
    // wrap() took its own reference, so the one returned by the signal is released.
    gst_object_unref(channel);
    std::lock_guard guard(d.lock);
    d.channel = std::move(wrapped);
    return {};
}

// Tells whether a pipeline has been built and not closed, not whether the far side is connected.
bool WebRtcBinPeer::hasConnection() const { return impl_->webrtc != nullptr; }

std::shared_ptr<RemoteDataChannel> WebRtcBinPeer::dataChannel() const {
    // The caller's shared_ptr keeps the wrapper usable after close(); it then reads as closed.
    std::lock_guard guard(impl_->lock);
    return impl_->channel;
}

namespace {

using TextDone = std::function<void(base::Result<std::string>)>;

// Sets `description` (taken) as the local one, then hands its SDP on.
void setLocal(GstElement* webrtc, GstWebRTCSessionDescription* description, TextDone done) {
    // The SDP is copied to text now, since the description is freed below and the promise's reply
    // does not contain it. On success the completion swaps the empty placeholder string for this
    // text.
    auto* pending = new Pending<base::Result<std::string>>{
        [done = std::move(done), text = sdpText(description)](base::Result<std::string> r) {
            done(r ? base::Result<std::string>(text) : r);
        },
        GST_ELEMENT(gst_object_ref(webrtc))};
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* pending = static_cast<Pending<base::Result<std::string>>*>(data);
            if (auto failure = promiseError(p, "set-local-description"))
                pending->done(*failure);
            else
                pending->done(std::string());
        },
        pending, [](gpointer data) { delete static_cast<Pending<base::Result<std::string>>*>(data); });
    g_signal_emit_by_name(webrtc, "set-local-description", description, promise);
    // webrtcbin works on its own copy, so the description can go as soon as the signal has been
    // emitted.
    gst_webrtc_session_description_free(description);
}

// Asks for an offer or an answer, then makes it the local description.
void createDescription(GstElement* webrtc, const char* action, const char* field, TextDone done) {
    // What the callback needs after this function has returned: the names are copied and the
    // element is referenced, so a close() in between cannot free it.
    struct Ask {
        TextDone done;
        GstElement* webrtc;
        std::string action;
        std::string field;
    };
    auto* ask = new Ask{std::move(done), GST_ELEMENT(gst_object_ref(webrtc)), action, field};
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* ask = static_cast<Ask*>(data);
            GstWebRTCSessionDescription* description = nullptr;
            const GstPromiseResult result = gst_promise_wait(p);
            const GstStructure* reply = result == GST_PROMISE_RESULT_REPLIED ? gst_promise_get_reply(p) : nullptr;
            if (reply && gst_structure_has_field(reply, ask->field.c_str()))
                gst_structure_get(reply, ask->field.c_str(), GST_TYPE_WEBRTC_SESSION_DESCRIPTION, &description,
                                  nullptr);
            // Null covers both a promise without a reply and a reply without the field. The detail
            // then reads "create-offer gave no description", with the reply's error added if there
            // is one.
            if (!description) {
                GError* error = nullptr;
                if (reply && gst_structure_has_field(reply, "error"))
                    gst_structure_get(reply, "error", G_TYPE_ERROR, &error, nullptr);
                gst_promise_unref(p);
                return ask->done(gstError(ask->action + " gave no description", error));
            }
            gst_promise_unref(p);
            // The completion moves on to setLocal, which takes the description and calls back once
            // it has been applied.
            setLocal(ask->webrtc, description, ask->done);
        },
        ask,
        [](gpointer data) {
            auto* ask = static_cast<Ask*>(data);
            gst_object_unref(ask->webrtc);
            delete ask;
        });
    g_signal_emit_by_name(webrtc, action, nullptr, promise);
}

void setRemote(GstElement* webrtc, GstWebRTCSDPType type, const std::string& text,
               std::function<void(base::Result<void>)> done) {
    GstSDPMessage* sdp = nullptr;
    // Text that does not parse ends here: `done` runs before setRemote returns, and no promise is
    // made.
    if (gst_sdp_message_new_from_text(text.c_str(), &sdp) != GST_SDP_OK) {
        if (sdp) gst_sdp_message_free(sdp);
        return done(base::Error{0, "unparsable SDP"});
    }
    // The description takes over `sdp`, so freeing it at the end frees both.
    GstWebRTCSessionDescription* description = gst_webrtc_session_description_new(type, sdp);
    auto* pending = new Pending<base::Result<void>>{std::move(done), GST_ELEMENT(gst_object_ref(webrtc))};
    GstPromise* promise = gst_promise_new_with_change_func(
        [](GstPromise* p, gpointer data) {
            auto* pending = static_cast<Pending<base::Result<void>>*>(data);
            if (auto failure = promiseError(p, "set-remote-description"))
                pending->done(*failure);
            else
                pending->done({});
        },
        pending, [](gpointer data) { delete static_cast<Pending<base::Result<void>>*>(data); });
    g_signal_emit_by_name(webrtc, "set-remote-description", description, promise);
    gst_webrtc_session_description_free(description);
}

}  // namespace

// Without a connection the completion runs at once on the caller's thread, with code 3.
void WebRtcBinPeer::createOffer(std::function<void(base::Result<std::string>)> done) {
    if (!impl_->webrtc) return done(error(HostError::noPeerConnection));
    createDescription(impl_->webrtc, "create-offer", "offer", std::move(done));
}

void WebRtcBinPeer::createAnswer(const std::string& offerSdp, std::function<void(base::Result<std::string>)> done) {
    if (!impl_->webrtc) return done(error(HostError::noPeerConnection));
    // This reference spans the step between the two promises. The completion releases it on
    // success and failure alike, and createDescription has taken its own by then.
    GstElement* webrtc = GST_ELEMENT(gst_object_ref(impl_->webrtc));
    setRemote(webrtc, GST_WEBRTC_SDP_TYPE_OFFER, offerSdp, [webrtc, done](base::Result<void> applied) {
        if (!applied)
            done(applied.error());
        else
            createDescription(webrtc, "create-answer", "answer", done);
        gst_object_unref(webrtc);
    });
}

// Belongs to the offering side, after createOffer has completed: an answer can be applied only
// when a local offer is in place.
void WebRtcBinPeer::setRemoteAnswer(const std::string& sdp, std::function<void(base::Result<void>)> done) {
    if (!impl_->webrtc) return done(error(HostError::noPeerConnection));
    setRemote(impl_->webrtc, GST_WEBRTC_SDP_TYPE_ANSWER, sdp, std::move(done));
}

void WebRtcBinPeer::addIceCandidate(const IceCandidate& candidate, std::function<void(base::Result<void>)> done) {
    // Success means the candidate was handed over, not that it works. webrtcbin goes by the media
    // line index, so sdpMid is not used, and a missing index becomes 0, the first section.
    if (!impl_->webrtc) return done(error(HostError::noPeerConnection));
    // webrtcbin checks candidates as it uses them; it reports no result.
    g_signal_emit_by_name(impl_->webrtc, "add-ice-candidate", static_cast<guint>(candidate.sdpMLineIndex.value_or(0)),
                          candidate.candidate.c_str());
    done({});
}

void WebRtcBinPeer::close() {
    Impl& d = *impl_;
    std::shared_ptr<WebRtcBinChannel> channel;
    {
        // Taken out under the lock and used outside it, because markClosed() calls the delegate,
        // which may ask for dataChannel(). A second close() finds null.
        std::lock_guard guard(d.lock);
        channel = std::move(d.channel);
    }
    // Asked for while the pipeline still runs, so the far side has a chance to hear of it.
    if (channel) channel->close();
    if (d.pipeline) {
        // Stopping comes first, then the handlers are removed, then the reference is dropped. A
        // pending promise may keep the element alive beyond this, so its handlers must no longer
        // point to this peer.
        gst_element_set_state(d.pipeline, GST_STATE_NULL);
        g_signal_handlers_disconnect_by_data(d.webrtc, this);
        gst_object_unref(d.pipeline);
        d.pipeline = nullptr;
        d.webrtc = nullptr;
    }
    // A stopped element may not report the close itself, so the wrapper is marked and its delegate
    // told here.
    if (channel) channel->markClosed();
    if (d.loop) {
        // The thread must have left the loop before the watch, the loop and the context are
        // released.
        g_main_loop_quit(d.loop);
        if (d.thread.joinable()) d.thread.join();
        g_source_destroy(d.busWatch);
        g_source_unref(d.busWatch);
        g_main_loop_unref(d.loop);
        g_main_context_unref(d.context);
        d.busWatch = nullptr;
        d.loop = nullptr;
        d.context = nullptr;
    }
}

}  // namespace tarnwick
