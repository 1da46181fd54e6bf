"""The real agent programs in panes of a test instance: Claude Code, Codex
and Gemini CLI (pinned by package-lock.json in this folder, installed with
`npm ci --prefix Tests/RealAgents`) run against model_standin.py on
loopback. Each agent gets a temporary HOME with its onboarding and folder
trust answered, the app wires its hooks (and, for Codex and Gemini, its MCP
entry) at launch, and one turn goes: a prompt, a shell tool call the agent
asks to approve, the approval chip answering it, the stand-in's reply.

    TARNWICK_BIN=build/Sources/Tarnwick/tarnwick \\
        python3 -m unittest -v test_real_agents.ClaudeCode   # (in this folder)

The agents' folder is put on the PATH of the command typed into the pane
only; the app and this script never see it on theirs, except for the Codex
relay and switch checks, whose app gets a PATH of their own (the pinned
codex and a few system programs) to find the codex its app-servers run.
"""
import glob
import json
import os
import shlex
import shutil
import signal
import socket
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "EndToEnd"))
import model_standin  # noqa: E402
from test_account_bar import accounts_tool  # noqa: E402
from test_account_switch import proc_argv, proc_environ, proc_parent  # noqa: E402
from twdriver import App, agent_root  # noqa: E402
from waits import wait_for  # noqa: E402

AGENT_BIN = os.path.join(HERE, "node_modules", ".bin")
# A loaded 2-core machine starts a node program slowly; a passing wait
# returns at once.
SLOW = 120


def own_path(folder, agents, programs):
    """`folder` made a whole PATH: links to the pinned `agents` and to the
    named system programs. The system folders may hold agents installed for
    everyone, which the checks must not find."""
    os.makedirs(folder)
    for name in agents:
        os.symlink(os.path.join(AGENT_BIN, name), os.path.join(folder, name))
    for name in programs:
        found = shutil.which(name, path="/usr/bin:/bin")
        if found is None:
            raise AssertionError(f"{name} is missing from /usr/bin and /bin")
        os.symlink(found, os.path.join(folder, name))
    return folder


def ctrl(digit):
    return {"chars": str(digit), "mods": 1 << 18}


def read(path):
    try:
        with open(path, encoding="utf-8") as f:
            return f.read()
    except OSError:
        return ""


def write_json(path, value):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w", encoding="utf-8") as f:
        json.dump(value, f, indent=2)


class RealAgent:
    """One agent's run: its home prepared, the stand-in serving, a test
    instance with a zsh pane in the work folder."""

    program = None  # the name in node_modules/.bin

    def prepare_home(self, home, work, base_url):
        raise NotImplementedError

    def launch_env(self, base_url):
        """Variables on the typed command line."""
        raise NotImplementedError


class RealAgentCase(unittest.TestCase):
    agent = None  # a RealAgent

    def setUp(self):
        program = os.path.join(AGENT_BIN, self.agent.program)
        if not os.access(program, os.X_OK):
            self.fail(f"{program} is missing: run `npm ci --prefix Tests/RealAgents` first")
        self.root = agent_root({})
        self.home, self.work = f"{self.root}/home", f"{self.root}/work"
        os.makedirs(self.work)
        self.standin_log = f"{self.root}/standin.jsonl"
        self.server = model_standin.start(self.standin_log)
        self.addCleanup(self.server.server_close)
        self.addCleanup(self.server.shutdown)
        self.base_url = f"http://127.0.0.1:{self.server.server_address[1]}"
        self.agent.prepare_home(self.home, self.work, self.base_url)
        # Consent to wiring the agents' hooks, as onboarding records it.
        os.makedirs(f"{self.root}/config/tarnwick", mode=0o700)
        with open(f"{self.root}/config/tarnwick/tarnwick.conf", "w") as f:
            f.write("[General]\n" + self.app_settings())
        # A test instance serves the agent CLI only on a socket named for it:
        # the one a client started with no more than HOME finds (as an
        # agent's MCP server is).
        cli_socket = f"{self.home}/.local/share/tarnwick/cli.sock"
        os.makedirs(os.path.dirname(cli_socket), mode=0o700)
        self.before_launch()
        self.app = App.start(root=self.root, extra_env={"SHELL": shutil.which("zsh") or "/bin/sh",
                                                        "TARNWICK_CLI_SOCKET": cli_socket, **self.app_env()})
        self.ok = False
        self.pane = self.app.first_pane()["id"]
        self.app.wait_screen(self.pane, lambda lines: any("tw$" in l for l in lines), what="the zsh prompt")

    def app_settings(self):
        return "hookConsent=true\n"

    def before_launch(self):
        """What the app finds at its launch beyond the agent's home."""

    def app_env(self):
        return {}

    def tearDown(self):
        failed = not self.ok
        if failed:
            screen = self.app.call("screen", id=self.pane).get("lines", [])
            print("--- screen\n" + "\n".join(screen), file=sys.stderr)
            print("--- stand-in requests\n" + read(self.standin_log)[-4000:], file=sys.stderr)
        self.app.stop(failed=failed)

    # What the pane and the stand-in show.
    def pane_state(self):
        return next(p for p in self.app.call("panes")["panes"] if p["id"] == self.pane)

    def wait_state(self, what, **want):
        """Waits for the pane's state to carry each wanted value; a set
        stands for any of its members."""
        def ok():
            p = self.pane_state()
            return p if all(p.get(k) in v if isinstance(v, set) else p.get(k) == v for k, v in want.items()) else None
        try:
            return wait_for(ok, SLOW, what)
        except AssertionError as e:
            raise AssertionError(f"{e}; now {self.pane_state()}") from None

    def wait_screen(self, what, text):
        return self.app.wait_screen(self.pane, lambda lines: any(text in l for l in lines), SLOW, what)

    def requests(self, **want):
        return [r for r in model_standin.read_log(self.standin_log) if all(r.get(k) == v for k, v in want.items())]

    def activities(self):
        """The pane's presented (activity, reason) pairs, in order, from the
        debug log."""
        mark = f"presentation: pane={self.pane} activity="
        pairs = []
        for line in self.app.log().splitlines():
            if mark in line:
                words = line.split(mark, 1)[1].split()
                reason = next((w[len("reason="):] for w in words if w.startswith("reason=")), "")
                pairs.append((words[0], reason))
        return pairs

    def hook_events(self, agent):
        """The hook events the app received from the agent, in order."""
        mark = f"hook: {agent} "
        return [l.split(mark, 1)[1].split()[0] for l in self.app.log().splitlines() if mark in l]

    @staticmethod
    def in_order(seen, wanted):
        rest = iter(seen)
        return all(w in rest for w in wanted)

    def assert_in_order(self, seen, wanted):
        self.assertTrue(self.in_order(seen, wanted), f"{wanted} in order in {seen}")

    # The turn every agent takes.
    def start_agent(self, prompt=None, *args):
        """Types the agent's command, with its first prompt as an argument
        when given."""
        env = " ".join(f"{k}={shlex.quote(v)}" for k, v in self.agent.launch_env(self.base_url).items())
        command = " ".join((self.agent.program,) + args + ((shlex.quote(prompt),) if prompt else ()))
        self.app.call("type", id=self.pane, text=f"cd {self.work} && {env} PATH={AGENT_BIN}:$PATH {command}\r")

    def submit(self, prompt, ready_text):
        """Types the prompt once the agent shows its input, then Enter on its
        own (a line typed at once reads as a paste)."""
        self.wait_screen("the agent's input box", ready_text)
        self.app.call("type", id=self.pane, text=prompt)
        self.wait_screen("the typed prompt", prompt)
        self.app.call("type", id=self.pane, text="\r")

    def approve_with_first_chip(self, first_label):
        chips = lambda: self.app.call("chips", id=self.pane)
        shown = wait_for(lambda: (lambda c: c if c["shown"] else None)(chips()), SLOW, "the approval chips")
        self.assertTrue(shown["labels"] and shown["labels"][0].startswith("Ctrl+1  " + first_label), shown)
        taken = shown["accepted"]
        self.app.call("sendkeys", id=self.pane, keys=[ctrl(1)])
        wait_for(lambda: os.path.exists(f"{self.work}/{model_standin.MARKER_FILE}"), SLOW,
                 "the approved command's file")
        wait_for(lambda: not chips()["shown"], SLOW, "the chips hidden once taken")
        self.assertEqual(chips()["accepted"], taken + 1)

    def assert_turn_ends_with_the_panes_listed(self):
        """The approved command ran, then the MCP server's `list` answered
        with this pane, and the stand-in's reply shows."""
        wait_for(lambda: os.path.exists(f"{self.work}/{model_standin.MARKER_FILE}"), SLOW,
                 "the approved command's file")
        replies = wait_for(lambda: [r for r in self.requests(answer="text") if len(r["results"]) == 2], SLOW,
                           "the MCP call's result sent back to the stand-in")
        # A row per pane: this one by its folder.
        self.assertIn(self.work, replies[0]["results"][1])
        self.wait_screen("the stand-in's reply", model_standin.REPLY_TEXT)

    def assert_tree_shows_main_card(self):
        self.assertEqual(self.app.call("openAgentTree", id=self.pane), {"ok": True, "source": self.pane})
        trees = wait_for(lambda: self.app.call("agentTrees").get("trees"), SLOW, "the tree pane")
        self.assertEqual(trees[0].get("source"), self.pane)
        wait_for(lambda: self.app.call("treeCanvas", id=trees[0]["id"]).get("screen", {}).get("main"), SLOW,
                 "the tree pane's main card")


class Claude(RealAgent):
    program = "claude"
    key = "sk-ant-tw-standin-0123456789abcdef"

    def prepare_home(self, home, work, base_url):
        # Onboarding, the key's question and the folder's trust answered; the
        # default permission mode, which asks before a command runs.
        write_json(f"{home}/.claude.json", {
            "hasCompletedOnboarding": True, "theme": "dark",
            "customApiKeyResponses": {"approved": [self.key[-20:]], "rejected": []},
            "projects": {work: {"hasTrustDialogAccepted": True, "hasCompletedProjectOnboarding": True}}})
        write_json(f"{home}/.claude/settings.json", {"permissions": {"defaultMode": "default"}})

    def launch_env(self, base_url):
        return {"ANTHROPIC_BASE_URL": base_url, "ANTHROPIC_API_KEY": self.key, "DISABLE_AUTOUPDATER": "1",
                "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"}


class ClaudeCode(RealAgentCase):
    agent = Claude()

    def test_turn_with_an_approved_command(self):
        settings = f"{self.home}/.claude/settings.json"
        wait_for(lambda: "tarnwick-hook" in read(settings), SLOW, "the hooks wired into Claude's settings")
        self.start_agent()
        self.wait_state("claude detected", agent="claude")
        self.submit(f"please {model_standin.RUN_WORD}", "❯")
        self.wait_state("the permission hook", activity="approval", reason="hook.permission")
        # Thinking and running pass too quickly to be sure to be presented:
        # their events are.
        self.assert_in_order(self.hook_events("claude"), ["UserPromptSubmit", "PreToolUse", "PermissionRequest"])
        seen = len(self.activities())
        self.approve_with_first_chip("Yes")
        wait_for(lambda: ("done", "done-flash") in self.activities()[seen:], SLOW, "the done flash after the turn")
        self.assert_in_order(self.hook_events("claude"), ["PermissionRequest", "PostToolUse", "Stop"])
        self.wait_screen("the stand-in's reply", model_standin.REPLY_TEXT)
        self.assert_tree_shows_main_card()
        self.ok = True


class Codex(RealAgent):
    program = "codex"

    def prepare_home(self, home, work, base_url):
        self.write_config(f"{home}/.codex", work, base_url)

    @staticmethod
    def write_config(codex_home, work, base_url, signed_in_with=None):
        """The stand-in as the model provider (no sign-in asked), the work
        folder trusted, a read-only sandbox: the stand-in's command asks to
        run outside it, which needs the user's approval. `signed_in_with`: a
        key the home is signed in with instead (its auth.json), which the
        provider then uses, as OpenAI's does."""
        os.makedirs(codex_home, exist_ok=True)
        auth = 'env_key = "OPENAI_API_KEY"'
        if signed_in_with:
            auth = "requires_openai_auth = true"
            write_json(f"{codex_home}/auth.json", {"auth_mode": "apikey", "OPENAI_API_KEY": signed_in_with})
        with open(f"{codex_home}/config.toml", "w") as f:
            f.write(f"""model = "gpt-5.1-codex"
model_provider = "standin"
approval_policy = "on-request"
sandbox_mode = "read-only"
check_for_update_on_startup = false
# The driver types faster than a person: without this, Codex takes a prompt
# followed at once by Enter for a paste and the Enter for a new line.
disable_paste_burst = true

[model_providers.standin]
name = "Stand-in"
base_url = "{base_url}/v1"
{auth}
wire_api = "responses"

[projects."{work}"]
trust_level = "trusted"

[tui]
screen_reader_detection_done = true

[tui.model_availability_nux]
"gpt-6.1-sol" = 1
""")

    def launch_env(self, base_url):
        return {"OPENAI_API_KEY": "sk-tw-standin"}


class CodexCLI(RealAgentCase):
    agent = Codex()

    def test_turn_with_an_approved_command_and_the_mcp_server(self):
        config = f"{self.home}/.codex/config.toml"
        wait_for(lambda: "[mcp_servers.tarnwick]" in read(config), SLOW, "the tarnwick MCP entry in config.toml")
        wait_for(lambda: "tarnwick-hook" in read(f"{self.home}/.codex/hooks.json"), SLOW, "the hooks wired")
        listed = subprocess.run([os.path.join(AGENT_BIN, "codex"), "mcp", "list"], cwd=self.work,
                                env={**self.app.env, "PATH": AGENT_BIN + ":" + os.environ["PATH"]},
                                capture_output=True, text=True, timeout=SLOW)
        self.assertIn("tarnwick", listed.stdout, listed.stdout + listed.stderr)
        # The hooks are the ones the app just wired: no review question.
        self.start_agent(f"please {model_standin.RUN_WORD} then {model_standin.MCP_WORD}",
                         "--dangerously-bypass-hook-trust")
        self.wait_state("codex detected", agent="codex")
        self.wait_state("the permission hook", activity="approval", reason="hook.permission")
        self.assert_in_order(self.hook_events("codex"), ["UserPromptSubmit", "PreToolUse", "PermissionRequest"])
        self.approve_with_first_chip("Yes")
        # Its MCP tools ask too.
        self.wait_screen("the MCP tool's confirmation", 'to run tool "list"')
        self.app.call("type", id=self.pane, text="\r")
        self.assert_turn_ends_with_the_panes_listed()
        # The turn's Stop can come after its reply shows.
        wait_for(lambda: self.in_order(self.hook_events("codex"), ["PermissionRequest", "PostToolUse", "Stop"]),
                 SLOW, "the turn's last hook events")
        self.assert_tree_shows_main_card()
        self.ok = True


class Gemini(RealAgent):
    program = "gemini"

    def prepare_home(self, home, work, base_url):
        # The key's sign-in chosen, a fixed model (no routing question), the
        # work folder trusted, no update checks.
        write_json(f"{home}/.gemini/settings.json", {
            "security": {"auth": {"selectedType": "gemini-api-key"}, "folderTrust": {"enabled": True}},
            "model": {"name": "gemini-2.5-flash"}, "ui": {"theme": "Default"},
            "general": {"disableAutoUpdate": True, "disableUpdateNag": True},
            "privacy": {"usageStatisticsEnabled": False}})
        write_json(f"{home}/.gemini/trustedFolders.json", {work: "TRUST_FOLDER"})

    def launch_env(self, base_url):
        return {"GEMINI_API_KEY": "tw-standin", "GOOGLE_GEMINI_BASE_URL": base_url}


class GeminiCLI(RealAgentCase):
    agent = Gemini()

    def test_turn_with_an_approved_command_and_the_mcp_server(self):
        settings = f"{self.home}/.gemini/settings.json"
        wait_for(lambda: '"tarnwick"' in read(settings) and "tarnwick-hook" in read(settings), SLOW,
                 "the tarnwick MCP entry and the hooks in settings.json")
        listed = subprocess.run([os.path.join(AGENT_BIN, "gemini"), "mcp", "list"], cwd=self.work,
                                env={**self.app.env, "PATH": AGENT_BIN + ":" + os.environ["PATH"]},
                                capture_output=True, text=True, timeout=SLOW)
        self.assertRegex(listed.stdout + listed.stderr, r"tarnwick.*Connected", listed.stdout + listed.stderr)
        self.start_agent(f"please {model_standin.RUN_WORD} then {model_standin.MCP_WORD}", "--prompt-interactive")
        self.wait_state("gemini detected", agent="gemini")
        self.wait_state("the confirmation", activity="approval")
        # Its hooks run without a terminal, the first ones before the agent
        # is detected: all of them reach the pane.
        self.assert_in_order(self.hook_events("gemini"), ["UserPromptSubmit", "PreToolUse", "Notification"])
        self.approve_with_first_chip("Allow once")
        # Its MCP tools ask too.
        self.wait_screen("the MCP tool's confirmation", 'Allow execution of MCP tool "list"')
        self.wait_state("the MCP tool's confirmation", activity="approval")
        self.app.call("type", id=self.pane, text="\r")
        self.assert_turn_ends_with_the_panes_listed()
        self.assert_tree_shows_main_card()
        self.ok = True


class CodexRelayCase(RealAgentCase):
    """Codex started the way a user starts it in a pane with the app-server
    setting on: `codex` and no prompt, so the pane's shim runs it against the
    pane's relay and the app's app-server; the prompt is typed."""
    agent = Codex()
    # What the panes, the shim and the pinned codex run besides the agent.
    programs = ("node", "env", "sh", "bash", "cat", "ls", "touch", "mkdir", "rm")

    def app_settings(self):
        return "hookConsent=true\ncodexAppServer=true\n"

    def app_env(self):
        # The supervisor finds the real codex on the app's PATH, a folder of
        # the check's own, and starts the app-server with the app's
        # environment, which carries the key.
        path = own_path(f"{self.root}/path", ["codex"], self.programs)
        return {"PATH": path, "TARNWICK_PATH_ONLY": "1", "XDG_CACHE_HOME": f"{self.root}/cache",
                "OPENAI_API_KEY": self.agent.launch_env(self.base_url)["OPENAI_API_KEY"]}

    def lane(self):
        return f"{self.root}/cache/tarnwick/codex/e2e"

    def tearDown(self):
        # The app-servers and the relay outlive the app by design: end them
        # (each leads a session of its own) by the pids their meta files hold.
        metas = glob.glob(f"{self.lane()}/**/server.json", recursive=True) + glob.glob(
            f"{self.lane()}/**/relay-*.json", recursive=True)
        pids = {json.loads(read(m) or "{}").get("pid") for m in metas} - {None}
        super().tearDown()
        for pid in pids:
            try:
                os.killpg(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        # What the app-server wrote after the root was removed.
        shutil.rmtree(self.root, ignore_errors=True)

    def codex_view(self):
        return self.app.call("codex", id=self.pane)

    def start_bound(self):
        """Types `codex` at the pane's prompt; the pane's view once its thread
        is bound through the relay."""
        wait_for(lambda: "tarnwick-hook" in read(f"{self.home}/.codex/hooks.json"), SLOW, "the hooks wired")
        self.app.call("type", id=self.pane, text=f"cd {self.work} && codex --dangerously-bypass-hook-trust\r")
        self.wait_state("codex detected", agent="codex")
        return wait_for(lambda: (lambda v: v if v["threadState"] == "bound" and v["tuiConnected"] else None)(
            self.codex_view()), SLOW, "the pane's thread bound through its relay")

    def rollout(self, home, thread):
        return wait_for(lambda: glob.glob(f"{home}/sessions/**/*{thread}.jsonl", recursive=True), SLOW,
                        "the thread's rollout")[0]


class CodexRelay(CodexRelayCase):
    def test_thread_bound_to_the_pane_through_the_shim_and_relay(self):
        view = self.start_bound()
        self.assertEqual(view["upstream"], f"{self.lane()}/a.sock")
        self.assertEqual(view["home"], "default")
        self.submit(f"please {model_standin.RUN_WORD}", "›")
        # The bound thread's app-server reports the same approval, and its
        # status names it once it has come: which of the two is seen first
        # depends on timing.
        self.wait_state("the approval", activity="approval",
                        reason={"hook.permission", "appserver.waitingOnApproval"})
        hooks = ["UserPromptSubmit", "PreToolUse", "PermissionRequest"]
        wait_for(lambda: self.in_order(self.hook_events("codex"), hooks), SLOW, "the permission hook")
        # The approved command runs in the pane's folder (the chips wait for
        # its file there).
        self.approve_with_first_chip("Yes")
        self.wait_screen("the stand-in's reply", model_standin.REPLY_TEXT)
        wait_for(lambda: self.in_order(self.hook_events("codex"), ["PermissionRequest", "PostToolUse", "Stop"]),
                 SLOW, "the turn's last hook events")
        self.assertEqual(self.codex_view()["threadId"], view["threadId"])
        # The thread runs in the pane's folder, not the app-server's: its
        # rollout (written once a turn began) says where in its first record.
        rollout = self.rollout(f"{self.home}/.codex", view["threadId"])
        meta = json.loads(wait_for(lambda: read(rollout).split("\n", 1)[0], SLOW, "the rollout's first record"))
        self.assertEqual(meta.get("payload", {}).get("cwd"), self.work, meta)

        # Clients that connect to the pane's relay and say nothing held a
        # relaunched codex back (5 s each, a real one gave up behind eight):
        # now it is bound beside them.
        self.app.call("type", id=self.pane, text="/quit")
        self.wait_screen("the typed /quit", "/quit")
        self.app.call("type", id=self.pane, text="\r")
        wait_for(lambda: not self.codex_view()["tuiConnected"], SLOW, "codex gone")
        # The relay sees the UI go before codex gives the terminal back, and
        # what is typed into its raw mode until then is lost.
        self.wait_state("the shell back in the foreground", agent=None)
        relay = f"{self.lane()}/p-{self.pane.replace('-', '').lower()[:8]}.sock"
        silent = []
        for _ in range(8):
            silent.append(socket.socket(socket.AF_UNIX, socket.SOCK_STREAM))
            self.addCleanup(silent[-1].close)
            silent[-1].connect(relay)
        self.app.call("type", id=self.pane, text="codex --dangerously-bypass-hook-trust\r")
        again = wait_for(lambda: (lambda v: v if v["threadState"] == "bound" and v["tuiConnected"]
                                  and v["threadId"] != view["threadId"] else None)(self.codex_view()), SLOW,
                         "the relaunched codex bound beside eight silent clients")
        self.assertEqual(again["upstream"], view["upstream"])
        self.ok = True


def codex_under(home):
    """The pids of the terminal UIs (run with --remote) whose CODEX_HOME is
    `home`."""
    found = []
    for entry in os.listdir("/proc"):
        try:
            if entry.isdigit() and "--remote" in proc_argv(entry) and proc_environ(entry).get("CODEX_HOME") == home:
                found.append(int(entry))
        except OSError:
            pass  # gone, or not ours
    return found


class CodexSwitch(CodexRelayCase):
    """The account switch's relaunch with the real codex: a turn under
    ~/.codex, then the pane's account bar chooses "work" (~/.codex-work;
    each home signed in with a stand-in key of its own). The switch stops codex, places the
    thread's rollout under work, points the pane's relay at work's
    app-server and types its relaunch line: the real codex that line starts
    resumes the thread under work, and its next turn carries the first."""

    FIRST, SECOND = "tw-before-the-switch", "tw-after-the-switch"
    # Each home's sign-in: the stand-in sees which one a request came with.
    KEYS = {".codex": "sk-tw-default", ".codex-work": "sk-tw-work"}

    def app_env(self):
        # No key in the environment: each app-server uses its home's.
        return {**super().app_env(), "OPENAI_API_KEY": None}

    def before_launch(self):
        self.work_home = f"{self.home}/.codex-work"
        for folder, key in self.KEYS.items():
            self.agent.write_config(f"{self.home}/{folder}", self.work, self.base_url, signed_in_with=key)
        env = {k: v for k, v in os.environ.items() if k != "CODEX_HOME"}
        env.update(HOME=self.home, XDG_CONFIG_HOME=f"{self.root}/config", XDG_DATA_HOME=f"{self.root}/data",
                   XDG_STATE_HOME=f"{self.root}/state")
        subprocess.run([accounts_tool(), "codex", "add", "work"], env=env, check=True, capture_output=True)

    def switch(self):
        return self.app.call("accountSwitch", id=self.pane)

    def wait_switch(self, *states, what="the switch"):
        try:
            return wait_for(lambda: (lambda s: s if s["state"] in states else None)(self.switch()), SLOW, what)
        except AssertionError as e:
            raise AssertionError(f"{e}; the switch: {self.switch()}") from None

    def test_the_relaunched_codex_resumes_the_thread_under_the_other_home(self):
        before = self.start_bound()
        thread = before["threadId"]
        self.submit(self.FIRST, "\u203a")
        self.wait_screen("the stand-in's reply", model_standin.REPLY_TEXT)
        wait_for(lambda: "Stop" in self.hook_events("codex"), SLOW, "the turn's end")
        self.assertEqual({r["key"] for r in self.requests(prompt=self.FIRST)}, {self.KEYS[".codex"]})
        source = self.rollout(f"{self.home}/.codex", thread)

        self.app.call("accountBar", id=self.pane, refresh=True)
        self.assertEqual(self.app.call("accountBarChoose", id=self.pane, name="work"),
                         {"chosen": True, "selected": "work"})
        pending = self.wait_switch("pending", "exiting", "finalizing", "relaunching", "firstRun", "done", "failed")
        self.assertNotEqual(pending["state"], "failed", pending)
        self.assertEqual(pending["pin"]["threadId"], thread, pending)
        done = self.wait_switch("done", "failed", what="the switch to end")
        self.assertEqual(done["state"], "done", done)
        self.assertIn("再起動コマンドを注入(codex)", self.app.log())

        # The rollout at the same place under work, as it was (the old codex
        # has gone: nothing writes the source any more).
        target = self.work_home + source[len(f"{self.home}/.codex"):]
        with open(source, "rb") as s, open(target, "rb") as t:
            self.assertTrue(t.read().startswith(s.read()))

        # The typed line's codex: under work, below the pane's shell, resuming
        # the thread through the pane's relay.
        pids = wait_for(lambda: codex_under(self.work_home), SLOW, "the codex under work")
        # The outer one: node running the program the app found.
        pid = next(p for p in pids if proc_parent(p) not in pids)
        relay = f"{self.lane()}/p-{self.pane.replace('-', '').lower()[:8]}.sock"
        self.assertEqual(proc_argv(pid)[-6:], [f"{self.root}/path/codex", "--dangerously-bypass-hook-trust", "resume",
                                               thread, "--remote", f"unix://{relay}"])
        with open(f"/proc/{proc_parent(pid)}/comm") as f:
            self.assertEqual(f.read().strip(), "zsh")
        view = self.codex_view()
        self.assertEqual((view["threadId"], view["tuiConnected"]), (thread, True), view)
        self.assertNotEqual(view["upstream"], before["upstream"])
        self.assertEqual(view["upstream"], done["pin"]["targetServer"])
        wait_for(lambda: self.switch()["state"] == "idle", SLOW, "idle after the done message")
        bar = self.app.call("accountBar", id=self.pane)
        self.assertEqual([i["name"] for i in bar["model"]["items"] if i["isCurrent"]], ["work"], bar)

        # The next turn goes to work's app-server with the first turn in its
        # history, and is written under work.
        self.submit(self.SECOND, "\u203a")
        asked = wait_for(lambda: self.requests(prompt=self.SECOND), SLOW, "the second turn's request")
        self.assertTrue(any(self.FIRST in e for e in asked[0]["earlier"]), asked[0])
        self.assertEqual(asked[0]["key"], self.KEYS[".codex-work"])
        wait_for(lambda: self.SECOND in read(target), SLOW, "the second turn in work's rollout")
        self.assertNotIn(self.SECOND, read(source))
        self.ok = True


if __name__ == "__main__":
    unittest.main()
