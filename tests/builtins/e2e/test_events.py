"""The event group: pages listen to named events and receive what other
pages emit, to everyone or to one window."""

from probe import page

LOCAL = "page:index.html"

# The payload goes through JSON twice and into a script: a line separator,
# a closing script tag and quotes must all arrive unchanged.
PAYLOAD = {"n": 1, "text": "a\u2028b</script>\"'\\", "list": [1, None, True]}


def test_pages_receive_what_other_pages_emit(run_probe, page_server):
    html = page("""{
      main: async () => {
        const off = await Q.event.listen('ping', (e) => report({ got: e }));
        await Q.event.listen('done', (e) => report({ done: e.payload }));
        await report({ listening: true });
        await wait('unlisten-main');
        await off();
        await report({ unlistened: true });
      },
      'rd-1': async () => {
        await Q.event.listen('ping', (e) => report({ got: e }));
        await report({ listening: true });
      },
      recent: async () => {
        const payload = await wait('emit');
        const out = {};
        out.emit = await attempt('event.emit', { event: 'ping', payload });
        out.emit_to = await attempt('event.emit_to', { target: 'rd-1', event: 'ping', payload: { n: 2 } });
        out.emit_to_nobody = await attempt('event.emit_to', { target: 'nope', event: 'ping', payload: { n: 3 } });
        out.bad_name = await attempt('event.emit', { event: 'white space' });
        out.no_target = await attempt('event.emit_to', { event: 'ping' });
        out.bad_handler = await Q.event.listen('ping', 'not a function').then(() => 'accepted', String);
        await Q.event.emit_to('main', 'done', 1);
        await report({ emitted: out });
        await wait('emit-again');
        await Q.event.emit('ping', { n: 4 });
        await Q.event.emit_to('main', 'done', 2);
        await Q.event.emit_to('rd-1', 'ping', { n: 5 });
      },
      '*': async () => {
        await report({ remote_listen: await attempt('event.listen', { event: 'ping' }) });
      },
    }""")
    page_server.html = html
    probe = run_probe(html, [("main", LOCAL), ("rd-1", LOCAL), ("recent", LOCAL),
                             ("dashboard", page_server.origin + "/probe.html")])

    assert probe.report("dashboard", "remote_listen")["remote_listen"] == {
        "ok": False, "error": "Command event.listen not allowed by ACL"}
    probe.report("main", "listening")
    probe.report("rd-1", "listening")
    probe.release("emit", PAYLOAD)

    emitted = probe.report("recent", "emitted")["emitted"]
    assert emitted["emit"] == {"ok": True, "value": None}
    assert emitted["emit_to"] == {"ok": True, "value": None}
    assert emitted["emit_to_nobody"] == {"ok": True, "value": None}
    assert emitted["bad_name"]["ok"] is False and "event names hold" in emitted["bad_name"]["error"]
    assert emitted["no_target"] == {"ok": False, "error": "event.emit_to: `target` must be a string"}
    assert emitted["bad_handler"] == "event.listen: the handler must be a function"

    # Deliveries to one page arrive in order, so once `done` is in, every
    # earlier event for main has been delivered too.
    probe.wait_for(lambda l: l.get("label") == "main" and l.get("data", {}).get("done") == 1, "main's done 1")
    probe.wait_for(lambda l: l.get("label") == "rd-1" and l.get("data", {}).get("got", {}).get("payload") == {"n": 2},
                   "rd-1's targeted event")
    main_got = [r["got"] for r in probe.reports("main", "got")]
    assert len(main_got) == 1
    assert main_got[0]["event"] == "ping" and main_got[0]["payload"] == PAYLOAD and main_got[0]["source"] == "recent"
    assert isinstance(main_got[0]["id"], int)
    rd_got = [r["got"]["payload"] for r in probe.reports("rd-1", "got")]
    assert rd_got == [PAYLOAD, {"n": 2}]

    # After main stops listening, only rd-1 hears `ping`.
    probe.release("unlisten-main")
    probe.report("main", "unlistened")
    probe.release("emit-again")
    probe.wait_for(lambda l: l.get("label") == "main" and l.get("data", {}).get("done") == 2, "main's done 2")
    probe.wait_for(lambda l: l.get("label") == "rd-1" and l.get("data", {}).get("got", {}).get("payload") == {"n": 5},
                   "rd-1's last event")
    assert len(probe.reports("main", "got")) == 1
    assert [r["got"]["payload"] for r in probe.reports("rd-1", "got")] == [PAYLOAD, {"n": 2}, {"n": 4}, {"n": 5}]
