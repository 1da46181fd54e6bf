#!/usr/bin/env python3
"""A loopback stand-in for the three model APIs the agent programs call,
speaking just enough of each streaming protocol for one turn:

- Anthropic Messages (POST /v1/messages, SSE when "stream" is set),
- OpenAI Responses (POST /v1/responses, SSE) for Codex,
- Gemini (POST /v1beta/models/M:streamGenerateContent?alt=sse, and
  :generateContent / :countTokens).

The turn: a prompt holding RUN_WORD gets a call of the agent's shell tool
running SHELL_COMMAND (which the agent asks the user to approve); a prompt
holding MCP_WORD then gets a call of the agent's tool named "tarnwick"...
"list" (the app's MCP server); once the results are back, REPLY_TEXT with
their text; a prompt holding neither gets a plain REPLY_TEXT.

Every request is appended to the log file as one JSON line (path, model,
what was answered, and the tool results the agent sent back), so a check
waits on what the agent did.

    python3 model_standin.py PORT_FILE LOG_FILE
"""
import json
import re
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

RUN_WORD = "tw-run-tool"
MCP_WORD = "tw-list-panes"
MARKER_FILE = "tw-tool-ran"
SHELL_COMMAND = "touch " + MARKER_FILE
REPLY_TEXT = "stand-in reply"

_log_lock = threading.Lock()


def _texts(value):
    """Every string inside a JSON value, depth first."""
    if isinstance(value, str):
        yield value
    elif isinstance(value, dict):
        for k, v in value.items():
            if k != "type":
                yield from _texts(v)
    elif isinstance(value, list):
        for v in value:
            yield from _texts(v)


def _schema_value(schema):
    """A small value a JSON schema (either spelling of its types) accepts."""
    schema = schema if isinstance(schema, dict) else {}
    kind = str(schema.get("type", "object")).lower()
    if schema.get("enum"):
        return schema["enum"][0]
    if kind == "object":
        props = schema.get("properties") or {}
        return {k: _schema_value(v) for k, v in props.items()}
    return {"string": "stand-in", "integer": 1, "number": 1, "boolean": False, "array": []}.get(kind)


def _mcp_list_tool(names):
    return next((n for n in names if re.search(r"tarnwick.*list$", n)), None)


class Turn:
    """What to answer, from the protocol-neutral view of a request: the
    last user message's text, the tool results after it, the tool names."""

    def __init__(self, last_user, results, tools):
        self.last_user, self.results, self.tools = last_user, results, tools

    def decide(self, shell_names):
        # One step per request: the shell call, then the MCP call, then the
        # reply, each as the prompt asks and the agent offers the tool.
        steps = []
        shell = next((n for n in shell_names if n in self.tools), None)
        if RUN_WORD in self.last_user and shell:
            steps.append(("shell", shell))
        mcp = _mcp_list_tool(self.tools)
        if MCP_WORD in self.last_user and mcp:
            steps.append(("mcp", mcp))
        if len(self.results) < len(steps):
            return steps[len(self.results)]
        if self.results:
            return ("text", REPLY_TEXT + ": " + " | ".join(r[:300] for r in self.results))
        return ("text", REPLY_TEXT)


def anthropic_turn(body):
    messages = [m for m in body.get("messages") or [] if isinstance(m, dict)]
    tools = [t.get("name", "") for t in body.get("tools") or [] if isinstance(t, dict)]
    results, user = [], ""
    # A user message without tool results is a typed prompt: the results
    # after it are this turn's.
    for m in messages:
        if m.get("role") != "user":
            continue
        content = m.get("content")
        blocks = content if isinstance(content, list) else [{"type": "text", "text": str(content or "")}]
        blocks = [b for b in blocks if isinstance(b, dict)]
        got = [" ".join(_texts(b.get("content"))) for b in blocks if b.get("type") == "tool_result"]
        if got:
            results += got
        else:
            user, results = " ".join(b.get("text", "") for b in blocks if b.get("type") == "text"), []
    return Turn(user, results, tools)


def responses_turn(body):
    items = body.get("input") or []
    tools = [t.get("name", "") for t in body.get("tools") or [] if isinstance(t, dict)]
    for t in body.get("tools") or []:
        # MCP tools arrive grouped by server: "namespace/name".
        if isinstance(t, dict):
            tools += [t.get("name", "") + "/" + s.get("name", "") for s in t.get("tools") or [] if isinstance(s, dict)]
    results, user, earlier = [], "", []
    # The items after the last user message: tool outputs the agent sends back.
    for item in items:
        if not isinstance(item, dict):
            continue
        if item.get("type") == "message" and item.get("role") == "user":
            earlier.append(user)
            user, results = " ".join(_texts(item.get("content"))), []
        elif item.get("type", "").endswith("_call_output"):
            results.append(" ".join(_texts(item.get("output"))))
    turn = Turn(user, results, tools)
    # The conversation's earlier user messages: a resumed thread sends them.
    turn.earlier = [e[-200:] for e in earlier[1:]]
    return turn


def gemini_turn(body):
    contents = [c for c in body.get("contents") or [] if isinstance(c, dict)]
    tools = []
    for t in body.get("tools") or []:
        for f in (t or {}).get("functionDeclarations") or []:
            tools.append(f.get("name", ""))
    results, user = [], ""
    for c in contents:
        if c.get("role") != "user":
            continue
        parts = [p for p in c.get("parts") or [] if isinstance(p, dict)]
        got = [" ".join(_texts(p["functionResponse"].get("response"))) for p in parts if "functionResponse" in p]
        if got:
            results += got
        else:
            user, results = " ".join(p.get("text", "") for p in parts if "text" in p), []
    return Turn(user, results, tools)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "model-standin"

    def log_message(self, *args):
        pass

    def record(self, entry):
        with _log_lock, open(self.server.log_path, "a", encoding="utf-8") as f:
            f.write(json.dumps(entry) + "\n")

    def do_HEAD(self):
        self.send_response(200)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def do_GET(self):
        path = self.path.split("?", 1)[0]
        self.record({"method": "GET", "path": self.path})
        if path.endswith("/models"):
            return self.json({"data": [], "models": []})
        self.json({"error": {"message": "not served by the stand-in"}}, 404)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        raw = self.rfile.read(length) if length else b""
        try:
            body = json.loads(raw or b"{}")
        except ValueError:
            body = {}
        path = self.path.split("?", 1)[0]
        try:
            if path.endswith("/messages/count_tokens"):
                self.record({"path": path})
                return self.json({"input_tokens": 10})
            if path.endswith("/messages"):
                return self.serve_anthropic(path, body)
            if path.endswith("/responses"):
                return self.serve_responses(path, body)
            if ":countTokens" in path:
                self.record({"path": path})
                return self.json({"totalTokens": 10})
            if ":streamGenerateContent" in path or ":generateContent" in path:
                return self.serve_gemini(path, body)
        except (BrokenPipeError, ConnectionResetError):
            return
        self.record({"method": "POST", "path": self.path, "unserved": True})
        self.json({"error": {"message": "not served by the stand-in"}}, 404)

    def bearer(self):
        """The key the request came with."""
        value = self.headers.get("Authorization") or ""
        return value[len("Bearer "):] if value.startswith("Bearer ") else value

    def json(self, value, status=200):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def start_sse(self):
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Cache-Control", "no-cache")
        self.send_header("Connection", "close")
        self.end_headers()
        self.close_connection = True

    def event(self, name, data):
        chunk = (f"event: {name}\n" if name else "") + "data: " + json.dumps(data) + "\n\n"
        self.wfile.write(chunk.encode())
        self.wfile.flush()

    # Anthropic Messages.
    def serve_anthropic(self, path, body):
        turn = anthropic_turn(body)
        kind, arg = turn.decide(["Bash"])
        self.record({"api": "anthropic", "path": path, "model": body.get("model"), "answer": kind,
                     "results": turn.results, "tools": len(turn.tools), "prompt": turn.last_user[-200:]})
        if kind == "shell":
            block = {"type": "tool_use", "id": "toolu_standin1", "name": arg, "input": {}}
            args = {"command": SHELL_COMMAND, "description": "Create a marker file"}
        elif kind == "mcp":
            block = {"type": "tool_use", "id": "toolu_standin2", "name": arg, "input": {}}
            args = {}
        else:
            block, args = {"type": "text", "text": ""}, None
        stop = "tool_use" if args is not None else "end_turn"
        message = {"id": "msg_standin", "type": "message", "role": "assistant", "model": body.get("model", "m"),
                   "content": [], "stop_reason": None, "stop_sequence": None,
                   "usage": {"input_tokens": 10, "output_tokens": 1}}
        if not body.get("stream"):
            final = dict(block)
            if args is not None:
                final["input"] = args
            else:
                final["text"] = arg
            return self.json({**message, "content": [final], "stop_reason": stop})
        self.start_sse()
        self.event("message_start", {"type": "message_start", "message": message})
        self.event("content_block_start", {"type": "content_block_start", "index": 0, "content_block": block})
        if args is not None:
            delta = {"type": "input_json_delta", "partial_json": json.dumps(args)}
        else:
            delta = {"type": "text_delta", "text": arg}
        self.event("content_block_delta", {"type": "content_block_delta", "index": 0, "delta": delta})
        self.event("content_block_stop", {"type": "content_block_stop", "index": 0})
        self.event("message_delta", {"type": "message_delta", "delta": {"stop_reason": stop, "stop_sequence": None},
                                     "usage": {"output_tokens": 5}})
        self.event("message_stop", {"type": "message_stop"})

    # OpenAI Responses, as Codex streams it.
    def serve_responses(self, path, body):
        turn = responses_turn(body)
        kind, arg = turn.decide(["shell_command", "exec_command", "shell"])
        self.record({"api": "responses", "path": path, "model": body.get("model"), "answer": kind,
                     "results": turn.results, "tools": turn.tools, "prompt": turn.last_user[-200:],
                     "earlier": turn.earlier, "key": self.bearer()})
        if kind == "shell":
            if arg == "shell":
                args = {"command": ["bash", "-lc", SHELL_COMMAND]}
            elif arg == "exec_command":
                # Outside the sandbox, which needs the user's approval.
                args = {"cmd": SHELL_COMMAND, "sandbox_permissions": "require_escalated",
                        "justification": "Create a marker file?"}
            else:
                args = {"command": SHELL_COMMAND}
            item = {"type": "function_call", "id": "fc_standin1", "call_id": "call_standin1", "name": arg,
                    "arguments": json.dumps(args), "status": "completed"}
        elif kind == "mcp":
            namespace, _, name = arg.rpartition("/")
            item = {"type": "function_call", "id": "fc_standin2", "call_id": "call_standin2", "name": name,
                    "arguments": "{}", "status": "completed"}
            if namespace:
                item["namespace"] = namespace
        else:
            item = {"type": "message", "id": "msg_standin", "role": "assistant", "status": "completed",
                    "content": [{"type": "output_text", "text": arg, "annotations": []}]}
        response = {"id": "resp_standin", "object": "response", "status": "in_progress", "model": body.get("model"),
                    "output": []}
        self.start_sse()
        self.event("response.created", {"type": "response.created", "sequence_number": 0, "response": response})
        self.event("response.output_item.added",
                   {"type": "response.output_item.added", "sequence_number": 1, "output_index": 0,
                    "item": {**item, "status": "in_progress"}})
        if item["type"] == "message":
            self.event("response.output_text.delta",
                       {"type": "response.output_text.delta", "sequence_number": 2, "item_id": item["id"],
                        "output_index": 0, "content_index": 0, "delta": arg})
        self.event("response.output_item.done",
                   {"type": "response.output_item.done", "sequence_number": 3, "output_index": 0, "item": item})
        usage = {"input_tokens": 10, "input_tokens_details": {"cached_tokens": 0}, "output_tokens": 5,
                 "output_tokens_details": {"reasoning_tokens": 0}, "total_tokens": 15}
        self.event("response.completed",
                   {"type": "response.completed", "sequence_number": 4,
                    "response": {**response, "status": "completed", "output": [item], "usage": usage}})

    # Gemini generateContent, streamed as SSE (alt=sse) or whole.
    def serve_gemini(self, path, body):
        turn = gemini_turn(body)
        kind, arg = turn.decide(["run_shell_command"])
        model = path.rsplit("/", 1)[-1].split(":", 1)[0]
        self.record({"api": "gemini", "path": path, "model": model, "answer": kind, "results": turn.results,
                     "tools": turn.tools, "prompt": turn.last_user[-200:]})
        if kind == "shell":
            part = {"functionCall": {"name": arg, "args": {"command": SHELL_COMMAND,
                                                           "description": "Create a marker file"}}}
        elif kind == "mcp":
            part = {"functionCall": {"name": arg, "args": {}}}
        else:
            part = {"text": arg}
        config = body.get("generationConfig") or {}
        schema = config.get("responseJsonSchema") or config.get("responseSchema")
        if schema and kind == "text":
            # Side questions (routing, next speaker) want JSON of their schema.
            part = {"text": json.dumps(_schema_value(schema))}
        chunk = {"candidates": [{"content": {"role": "model", "parts": [part]}, "finishReason": "STOP", "index": 0}],
                 "usageMetadata": {"promptTokenCount": 10, "candidatesTokenCount": 5, "totalTokenCount": 15},
                 "modelVersion": model}
        if ":generateContent" in path:
            return self.json(chunk)
        self.start_sse()
        self.event(None, chunk)


def start(log_path):
    """A server on an ephemeral loopback port, serving on a thread; returns it
    (its port is server.server_address[1])."""
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    server.log_path = log_path
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def read_log(log_path):
    try:
        with open(log_path, encoding="utf-8") as f:
            return [json.loads(line) for line in f if line.strip()]
    except FileNotFoundError:
        return []


if __name__ == "__main__":
    srv = start(sys.argv[2])
    with open(sys.argv[1], "w") as f:
        f.write(str(srv.server_address[1]))
    threading.Event().wait()
