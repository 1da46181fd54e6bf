/*
 * Follows the messages between a Codex client and its app-server, opens a Question for each one
 * asked on the bound thread, and writes answers back into the client's stream. Each question added
 * gets a worker thread running serveQuestion. Once a question holds answers, flushAnswers sends
 * them when the scanner allows a message to be inserted. A question settled elsewhere is taken
 * back through cancel, which also wakes its worker. All of this shares one BridgeState under its
 * recursive lock, and after `live` turns false nothing more is forwarded or observed.
 */
#include "TarnwickCodexProto/CodexHarborQuestions.h"

#include <sys/socket.h>

#include <algorithm>
#include <cstdlib>
#include <system_error>

#include "TarnwickCodexProto/BridgeMessages.h"
#include "TarnwickCodexProto/BridgeState.h"
#include "TarnwickCodexProto/HarborExchange.h"
#include "TarnwickBase/DataFolder.h"
#include "TarnwickKeeperProto/SessionPaths.h"

namespace tarnwick::codexproto {

using nlohmann::json;

namespace {

// The result points into `object`, so it is valid only while that object is alive and unchanged.
const json* field(const json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// Fields are read by type: a value of another JSON type counts as absent.
const std::string* stringField(const json& object, const char* key) {
    const json* v = field(object, key);
    return v && v->is_string() ? &v->get_ref<const std::string&>() : nullptr;
}

const json* objectField(const json& object, const char* key) {
    const json* v = field(object, key);
    return v && v->is_object() ? v : nullptr;
}

std::string lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Malformed text and JSON that is not an object are both treated as no message, so the observers
// can rely on getting an object.
std::optional<json> parseObject(std::string_view text) {
    json value = json::parse(text, nullptr, false);
    if (value.is_discarded() || !value.is_object()) return std::nullopt;
    return value;
}

std::string joinTexts(const json& items) {
    std::string joined;
    bool first = true;
    for (const json& item : items) {
        const std::string* text = stringField(item, "text");
        if (!text) continue;
        // A flag is used instead of testing for an empty string, so an empty first text still gets
        // its line feed: "" and "x" join to a line feed and "x". Items without a text add nothing,
        // not even a separator.
        if (!first) joined.push_back('\n');
        joined += *text;
        first = false;
    }
    return joined;
}

}  // namespace

// ---- SeenKeys ----

bool SeenKeys::insert(const std::string& key) {
    // A repeated key keeps its old place in the order, so the set and the queue hold the same
    // keys. Adding key number 4097 drops the one inserted first.
    if (!keys_.insert(key).second) return false;
    order_.push_back(key);
    if (order_.size() > maxKeys) {
        keys_.erase(order_.front());
        order_.pop_front();
    }
    return true;
}

void SeenKeys::clear() {
    keys_.clear();
    order_.clear();
}

// ---- the bridge ----

std::string CodexHarborQuestions::defaultHarborSocket() {
    return base::dataHome() + "/harborlight/bridge.sock";
}

CodexHarborQuestions::CodexHarborQuestions(std::optional<std::string> harborSocket, WriteClient writeClient,
                                           std::shared_ptr<BridgeClock> clock)
    : state_(std::make_shared<BridgeState>()) {
    // An explicit argument wins over the environment variable, and that over the default path.
    if (!harborSocket) {
        if (const char* env = std::getenv("HARBORLIGHT_SOCKET")) harborSocket = env;
        else harborSocket = defaultHarborSocket();
    }
    state_->harborSocket = std::move(*harborSocket);
    state_->writeClient = std::move(writeClient);
    state_->clock = clock ? std::move(clock) : std::make_shared<SystemBridgeClock>();
}

CodexHarborQuestions::~CodexHarborQuestions() {
    // Cancelling first wakes the workers, so that the joins below can finish.
    close();
    std::vector<BridgeState::Worker> workers;
    {
        std::lock_guard guard(state_->lock);
        // The list is taken out under the lock but joined without it, because a worker may need
        // the same lock on its way to its end.
        workers.swap(state_->workers);
    }
    for (auto& worker : workers)
        if (worker.thread.joinable()) worker.thread.join();
}

const std::string& CodexHarborQuestions::harborSocket() const { return state_->harborSocket; }

bool CodexHarborQuestions::live() const {
    std::lock_guard guard(state_->lock);
    return state_->live;
}

std::vector<std::string> CodexHarborQuestions::openQuestionKeys() const {
    std::lock_guard guard(state_->lock);
    std::vector<std::string> keys;
    for (const auto& [key, question] : state_->questions) keys.push_back(key);
    return keys;
}

void CodexHarborQuestions::bind(std::optional<std::string> thread) {
    std::lock_guard guard(state_->lock);
    // Binding the same thread again keeps its open questions and seen keys. A real change drops
    // both along with the active turn, since they belong to the old thread; with no thread bound,
    // server messages about threads are ignored.
    if (thread == state_->boundThread) return;
    state_->cancelAll();
    state_->seen.clear();
    state_->activeTurn.reset();
    state_->boundThread = std::move(thread);
}

bool CodexHarborQuestions::forwardClient(std::string_view bytes) {
    std::lock_guard guard(state_->lock);
    BridgeState& s = *state_;
    if (!s.live) return false;
    // The client's messages are observed before their bytes go on, so a question just answered in
    // the terminal is cancelled before flushAnswers below could send a second answer to it. One
    // chunk may complete several messages or none.
    for (const std::string& text : s.scanner.feed(bytes))
        if (auto message = parseObject(text)) s.observeClient(*message);
    // With the scanner disabled the client's stream can no longer be followed, so questions are
    // dropped and observeServer opens no new ones; the client's bytes are still passed on.
    if (s.scanner.disabled()) s.cancelAll();
    if (!s.writeClient(bytes)) {
        s.failWrite();
        return false;
    }
    s.flushAnswers();
    return true;
}

void CodexHarborQuestions::observeServer(std::string_view text) {
    std::lock_guard guard(state_->lock);
    if (!state_->live || state_->scanner.disabled()) return;
    if (auto message = parseObject(text)) state_->observeServerMessage(*message);
}

void CodexHarborQuestions::observationLost() {
    std::lock_guard guard(state_->lock);
    // The bridge stays live and the seen keys are kept, so a question cancelled here does not open
    // again if its message is repeated.
    state_->cancelAll();
}

void CodexHarborQuestions::close() {
    std::lock_guard guard(state_->lock);
    // Cleared before the cancelling, so contains already answers false for every worker woken by
    // it.
    state_->live = false;
    state_->cancelAll();
}

// ---- BridgeState ----

void BridgeState::failWrite() {
    live = false;
    cancelAll();
}

bool BridgeState::contains(const Question& question) const {
    if (!live) return false;
    auto it = questions.find(question.key);
    // The pointer is compared as well as the key: after a new bind clears the seen keys, another
    // question may carry the same key, and a worker of the old one must not take it for its own.
    return it != questions.end() && it->second.get() == &question;
}

void BridgeState::observeServerMessage(const json& message) {
    // 1. A reply to an answer this bridge injected.
    if (const json* id = field(message, "id")) {
        // Only answers sent as turn/start or turn/steer are entered in `calls`. Answers to request
        // questions are confirmed by serverRequest/resolved further down.
        if (auto key = idKey(*id); key && calls.count(*key)) {
            std::shared_ptr<Question> question = calls[*key];
            calls.erase(*key);
            if (const json* error = objectField(message, "error")) {
                const std::string* text = stringField(*error, "message");
                if (isNotSteerable(*error)) {
                    // The running turn refused the steer: try again as a new
                    // turn once this one has ended.
                    question->sent = false;
                    // The answers stay set, so flushAnswers sends them again once a turn
                    // notification clears this flag.
                    question->waitForTurn = true;
                } else {
                    // Without answers flushAnswers passes the question over, and it stays open
                    // while its worker is woken to read the error.
                    question->answers.reset();
                    question->sent = false;
                    question->delivery = Question::Delivery{false, text ? *text : "Codex rejected the answer."};
                    question->signal.release();
                }
            } else if (message.contains("result")) {
                question->delivery = Question::Delivery{true, std::nullopt};
                question->signal.release();
            }
            return;
        }
    }
    // 2. A notification or request about the bound thread.
    const std::string* method = stringField(message, "method");
    const json* params = objectField(message, "params");
    const std::string* threadId = params ? stringField(*params, "threadId") : nullptr;
    if (!method || !params || !threadId || !boundThread || *threadId != *boundThread) return;

    if (*method == "item/tool/requestUserInput") {
        const json* id = field(message, "id");
        auto key = id ? idKey(*id) : std::nullopt;
        const std::string* turn = stringField(*params, "turnId");
        const json* list = field(*params, "questions");
        if (!key || !turn || !list) return;
        auto records = validQuestions(*list, QuestionMode::request);
        if (!records) return;
        auto question = std::make_shared<Question>();
        // A request with id 7 gets the key "rpc:n:7", which both serverRequest/resolved and the
        // UI's own reply lead back to.
        question->key = "rpc:" + *key;
        question->thread = *threadId;
        question->turn = *turn;
        question->rpcID = *id;
        question->input = std::move(*records);
        add(std::move(question));
    } else if (*method == "item/completed") {
        const json* item = objectField(*params, "item");
        if (!item) return;
        const std::string* type = stringField(*item, "type");
        if (!type) return;
        if (lowered(*type) == "usermessage") {
            const json* content = field(*item, "content");
            // Only a reply block settles questions on this path; text that merely quotes a
            // question is matched in observeClient.
            if (content && content->is_array()) cancelReplied(joinTexts(*content));
            return;
        }
        const std::string* delivery = stringField(*item, "delivery");
        if (*type != "agentMessage" || !delivery || *delivery != "async") return;
        const std::string* itemId = stringField(*item, "id");
        const std::string* turn = stringField(*params, "turnId");
        const json* list = field(*item, "questions");
        if (!itemId || !turn || !list) return;
        auto records = validQuestions(*list, QuestionMode::message);
        if (!records) return;
        // Answers will steer this turn even if its start was never observed.
        activeTurn = *turn;
        // Each record becomes a question of its own with its own worker, so they can be answered
        // separately: item "m1" with two records gives "async:m1:0" and "async:m1:1".
        for (std::size_t i = 0; i < records->size(); ++i) {
            auto question = std::make_shared<Question>();
            question->key = "async:" + *itemId + ":" + std::to_string(i);
            question->thread = *threadId;
            question->turn = *turn;
            question->input = {(*records)[i]};
            add(std::move(question));
        }
    } else if (*method == "serverRequest/resolved") {
        const json* requestId = field(*params, "requestId");
        auto key = requestId ? idKey(*requestId) : std::nullopt;
        if (!key) return;
        auto it = questions.find("rpc:" + *key);
        if (it == questions.end()) return;
        std::shared_ptr<Question> question = it->second;
        // For an answer already sent from here, the notice is the confirmation the worker waits
        // for.
        if (question->sent) {
            question->delivery = Question::Delivery{true, std::nullopt};
            question->signal.release();
        } else {
            cancel(question);  // settled elsewhere, in the terminal
        }
    } else if (*method == "turn/started" || *method == "turn/completed") {
        const json* turn = objectField(*params, "turn");
        const std::string* turnId = turn ? stringField(*turn, "id") : nullptr;
        if (!turnId) return;
        const bool completed = *method == "turn/completed";
        // A late completion of an older turn leaves the newer active turn in place.
        if (!completed) activeTurn = *turnId;
        else if (activeTurn == *turnId) activeTurn.reset();
        const std::string* status = stringField(*turn, "status");
        // An interrupted or failed turn takes every open question with it, answered ones too, and
        // nothing is flushed.
        if (status && (*status == "interrupted" || *status == "failed")) {
            cancelAll();
            return;
        }
        if (completed) {
            // Gathered first, because cancel erases from the map being walked. A message question
            // without answers ends with its turn. One with answers survives, and the flush below
            // can send it as a new turn, as activeTurn is now empty. Request questions wait for
            // their own resolution.
            std::vector<std::shared_ptr<Question>> ended;
            for (const auto& [key, question] : questions)
                if (!question->rpcID && question->turn == *turnId && !question->answers) ended.push_back(question);
            for (const auto& question : ended) cancel(question);
        }
        // A steer refused during the turn becomes ready here, just before the flush.
        for (const auto& [key, question] : questions) question->waitForTurn = false;
        flushAnswers();
    } else if (*method == "thread/closed") {
        cancelAll();
    }
}

void BridgeState::observeClient(const json& message) {
    const std::string* method = stringField(message, "method");
    if (!method) {
        // The UI's own reply to an app-server request: answered in the terminal.
        const json* id = field(message, "id");
        auto key = id ? idKey(*id) : std::nullopt;
        if (!key) return;
        if (auto it = questions.find("rpc:" + *key); it != questions.end()) cancel(it->second);
        return;
    }
    if (*method != "turn/start" && *method != "turn/steer") return;
    const json* params = objectField(message, "params");
    if (!params) return;
    const std::string* threadId = stringField(*params, "threadId");
    // A message that names a thread must name the bound one; a message without a thread passes
    // only while none is bound.
    if (threadId ? (!boundThread || *threadId != *boundThread) : boundThread.has_value()) return;
    const json* input = field(*params, "input");
    if (!input || !input->is_array()) return;
    for (const json& item : *input)
        if (!item.is_object()) return;
    const std::string text = joinTexts(*input);
    // A reply block has the last word: even if it matched no open question, the text is not
    // searched for a quote.
    if (cancelReplied(text)) return;
    // A typed answer that quotes exactly one open message question answers it.
    std::vector<std::shared_ptr<Question>> matches;
    for (const auto& [key, question] : questions) {
        if (question->rpcID || question->input.empty()) continue;
        const std::string* q = stringField(question->input.front(), "question");
        if (!q) continue;
        // For the question "Deploy now?" the text must start with "> Deploy now?" and two line
        // feeds, with something other than white space after them. If two open questions share
        // that prefix, it is unclear which one is meant and neither is cancelled.
        const std::string prefix = answerPrefix(*q);
        if (text.starts_with(prefix) && !isBlank(std::string_view(text).substr(prefix.size())))
            matches.push_back(question);
    }
    if (matches.size() == 1) cancel(matches.front());
}

// True means that a reply block was found, not that a question was cancelled. Questions are
// matched by their full text, and a text shared by several open questions cancels none of them.
bool BridgeState::cancelReplied(std::string_view text) {
    auto replied = repliedQuestions(text);
    if (!replied) return false;
    for (const std::string& repliedText : *replied) {
        std::vector<std::shared_ptr<Question>> matches;
        for (const auto& [key, question] : questions) {
            if (question->rpcID || question->input.empty()) continue;
            const std::string* q = stringField(question->input.front(), "question");
            if (q && *q == repliedText) matches.push_back(question);
        }
        if (matches.size() == 1) cancel(matches.front());
    }
    return true;
}

void BridgeState::add(std::shared_ptr<Question> question) {
    if (const char* disable = std::getenv("HARBORLIGHT_DISABLE"); disable && std::string_view(disable) == "1") return;
    // The limit is tested before the key is recorded, so a question turned away for lack of room
    // can still be added if it comes again.
    if (questions.size() >= BridgeLimits::maxOpenQuestions) return;
    if (!seen.insert(question->key)) return;
    questions[question->key] = question;
    // Threads that have ended are joined here, so a long connection does not
    // pile them up.
    std::erase_if(workers, [](Worker& worker) {
        // The flag is the last thing a worker sets, so this join returns almost at once although
        // the lock is held.
        if (!worker.done->load()) return false;
        worker.thread.join();
        return true;
    });
    auto done = std::make_shared<std::atomic<bool>>(false);
    try {
        // The thread holds its own references to the state and the question, which keeps both
        // alive while it runs.
        workers.push_back({std::thread([state = shared_from_this(), question, done] {
                               serveQuestion(*state, question);
                               done->store(true);
                           }),
                           done});
    } catch (const std::system_error&) {
        cancel(question);  // no thread to show it: drop it rather than keep it open forever
    }
}

// By value: callers pass the map's own pointer, which the erase destroys.
void BridgeState::cancel(std::shared_ptr<Question> question) {
    auto it = questions.find(question->key);
    // A question already removed, or replaced by another under the same key, is left alone, so
    // cancelling twice does nothing.
    if (it == questions.end() || it->second != question) return;
    questions.erase(it);
    // Forgets the pending call, so a late reply to it no longer reaches this question.
    std::erase_if(calls, [&](const auto& entry) { return entry.second == question; });
    // Wakes the exchange thread from a blocking read.
    if (question->fd >= 0) ::shutdown(question->fd, SHUT_RDWR);
    // Reaches a worker waiting on the semaphore instead of the socket. The count is kept, so a
    // worker that starts to wait later does not miss it.
    question->signal.release();
}

void BridgeState::cancelAll() {
    // Copied first, because cancel erases from `questions` during the loop.
    std::vector<std::shared_ptr<Question>> open;
    for (const auto& [key, question] : questions) open.push_back(question);
    for (const auto& question : open) cancel(question);
}

void BridgeState::flushAnswers() {
    // A frame put into the middle of another client message would break the stream. Answers that
    // cannot go now stay unsent until forwardClient or a turn notification calls this again.
    if (!live || !scanner.canInsertMessage() || !boundThread) return;
    std::vector<std::shared_ptr<Question>> ready;
    for (const auto& [key, question] : questions)
        if (question->answers && !question->sent && !question->waitForTurn && question->thread == *boundThread)
            ready.push_back(question);
    for (const auto& question : ready) {
        // The lock is recursive, so a write may lead back into this state on the same thread; both
        // conditions are therefore tested again before each answer.
        if (!live) return;
        if (!contains(*question)) continue;
        json object;
        std::optional<std::string> callKey;
        const auto& answers = *question->answers;
        if (question->rpcID) {
            json byId = json::object();
            // Answers pair with records by position: ids "a" and "b" with answers "x" and "y" give
            // "a" the list ["x"] and "b" the list ["y"]. Records beyond the last answer are left
            // out.
            for (std::size_t i = 0; i < question->input.size() && i < answers.size(); ++i)
                byId[question->input[i]["id"].get<std::string>()] = {{"answers", json::array({answers[i]})}};
            object = {{"id", *question->rpcID}, {"result", {{"answers", std::move(byId)}}}};
        } else {
            // A string id keeps these calls apart from numeric ids, and idKey turns it into the
            // same "s:" key that is stored in `calls`.
            const std::string requestId = "harborlight-answer-" + newUUID();
            const std::string* q = stringField(question->input.front(), "question");
            // A message question holds a single record, so only the first answer is used, behind
            // the quoted question.
            std::string text = answerPrefix(q ? *q : std::string()) + (answers.empty() ? std::string() : answers[0]);
            json params = {{"threadId", question->thread},
                           {"input", json::array({{{"type", "text"}, {"text", text}, {"text_elements", json::array()}}})}};
            // Names the turn to be steered; without an active turn the answer starts a new one.
            if (activeTurn) params["expectedTurnId"] = *activeTurn;
            object = {{"id", requestId}, {"method", activeTurn ? "turn/steer" : "turn/start"}, {"params", params}};
            callKey = "s:" + requestId;
        }
        std::string payload;
        try {
            payload = object.dump();
        } catch (const json::exception&) {
            continue;  // stays unsent
        }
        // The call and the sent flag are recorded before the write, so a reply or a nested flush
        // during it finds them and the answer does not go out twice.
        if (callKey) calls[*callKey] = question;
        question->sent = true;
        if (!writeClient(clientFrame(payload))) {
            failWrite();
            return;
        }
    }
}

}  // namespace tarnwick::codexproto
