#!/usr/bin/python3
"""Drops files on an X window the way a file manager does (XDND version 5,
text/uri-list), with python3-xlib; nothing of the receiver is used.

  xdnd_drop.py WINDOW X Y PATH...

X, Y are in the target window. Prints "finished accepted" or "finished
refused" when the target says it is done; exits 1 when it never does.
"""
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, protocol


def main():
    target_id, x, y = int(sys.argv[1], 0), int(sys.argv[2]), int(sys.argv[3])
    paths = sys.argv[4:]
    d = display.Display()
    root = d.screen().root
    atom = lambda name: d.intern_atom(name)
    uri_list = atom("text/uri-list")
    copy = atom("XdndActionCopy")
    source = root.create_window(0, 0, 1, 1, 0, X.CopyFromParent)
    target = d.create_resource_object("window", target_id)
    source.set_selection_owner(atom("XdndSelection"), X.CurrentTime)
    body = "".join("file://" + urllib.parse.quote(p) + "\r\n" for p in paths).encode()

    def send(name, data):
        ev = protocol.event.ClientMessage(window=target, client_type=atom(name), data=(32, data))
        target.send_event(ev, event_mask=0)
        d.flush()

    origin = target.translate_coords(root, 0, 0)
    rx, ry = -origin.x + x, -origin.y + y
    send("XdndEnter", [source.id, 5 << 24, uri_list, 0, 0])
    send("XdndPosition", [source.id, 0, (rx << 16) | ry, X.CurrentTime, copy])
    dropped = False
    deadline = time.time() + 20
    while time.time() < deadline:
        if not d.pending_events():
            time.sleep(0.02)
            continue
        ev = d.next_event()
        if ev.type == X.ClientMessage and ev.client_type == atom("XdndStatus") and not dropped:
            send("XdndDrop", [source.id, 0, X.CurrentTime, 0, 0])
            dropped = True
        elif ev.type == X.SelectionRequest:
            req = ev.requestor
            req.change_property(ev.property, uri_list, 8, body)
            notify = protocol.event.SelectionNotify(time=ev.time, requestor=req, selection=ev.selection,
                                                    target=ev.target, property=ev.property)
            req.send_event(notify)
            d.flush()
        elif ev.type == X.ClientMessage and ev.client_type == atom("XdndFinished"):
            print("finished " + ("accepted" if ev.data[1][1] & 1 else "refused"))
            return 0
    print("no XdndFinished from the target")
    return 1


if __name__ == "__main__":
    sys.exit(main())
