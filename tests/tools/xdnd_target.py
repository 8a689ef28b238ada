#!/usr/bin/python3
"""A window that takes drops the way a file manager does (XDND version 5),
with python3-xlib; nothing of the sender is used.

  xdnd_target.py xds FOLDER [HOST] X Y
                                  speaks the Direct Save protocol: the file
                                  is asked for in FOLDER, on HOST (this
                                  machine's name unless given)
  xdnd_target.py uri X Y          takes a text/uri-list only

Shows a 300 x 300 window at X, Y of the screen and prints "ready WINDOW".
After one drop it prints what it got and exits:
  "xds S|E|F NAME"  the sender's answer and the name it proposed
  "uri URI…"        the list it was handed
  "left"            the drag went away without a drop
Exits 1 when nothing comes within 60 s.
"""
import socket
import sys
import time
import urllib.parse

from Xlib import X, Xatom, display, protocol


def main():
    mode = sys.argv[1]
    folder = sys.argv[2] if mode == "xds" else None
    host = sys.argv[3] if mode == "xds" and len(sys.argv) == 6 else socket.gethostname()
    x, y = (int(v) for v in sys.argv[-2:])
    d = display.Display()
    root = d.screen().root
    atom = lambda name: d.intern_atom(name)
    direct_save = atom("XdndDirectSave0")
    uri_list = atom("text/uri-list")
    copy = atom("XdndActionCopy")
    wanted = direct_save if mode == "xds" else uri_list
    win = root.create_window(x, y, 300, 300, 0, X.CopyFromParent, background_pixel=d.screen().white_pixel,
                             event_mask=X.StructureNotifyMask | X.PropertyChangeMask)
    win.set_wm_name("drop target")
    win.change_property(atom("XdndAware"), Xatom.ATOM, 32, [5])
    win.map()
    d.sync()
    print("ready %d" % win.id, flush=True)

    def send(to, name, data):
        ev = protocol.event.ClientMessage(window=to, client_type=atom(name), data=(32, data))
        to.send_event(ev, event_mask=0)
        d.flush()

    source = None
    offered = []
    proposed = ""
    deadline = time.time() + 60
    while time.time() < deadline:
        if not d.pending_events():
            time.sleep(0.01)
            continue
        ev = d.next_event()
        if ev.type == X.ClientMessage:
            kind = d.get_atom_name(ev.client_type)
            data = ev.data[1]
            if kind == "XdndEnter":
                source = d.create_resource_object("window", data[0])
                if data[1] & 1:
                    prop = source.get_full_property(atom("XdndTypeList"), Xatom.ATOM)
                    offered = list(prop.value) if prop else []
                else:
                    offered = [a for a in data[2:5] if a]
            elif kind == "XdndPosition" and source is not None:
                accept = wanted in offered
                send(source, "XdndStatus", [win.id, 3 if accept else 2, 0, 0, copy if accept else 0])
            elif kind == "XdndLeave":
                print("left", flush=True)
                return 0
            elif kind == "XdndDrop" and source is not None:
                when = data[2]
                if mode == "xds":
                    prop = source.get_full_property(direct_save, X.AnyPropertyType)
                    proposed = prop.value.decode() if prop else ""
                    where = "file://%s%s" % (host, urllib.parse.quote(folder.rstrip("/") + "/" + proposed))
                    source.change_property(direct_save, atom("text/plain"), 8, where.encode())
                win.convert_selection(atom("XdndSelection"), wanted, atom("DROPPED"), when)
                d.flush()
        elif ev.type == X.SelectionNotify and source is not None:
            got = b""
            if ev.property != X.NONE:
                prop = win.get_full_property(ev.property, X.AnyPropertyType)
                got = bytes(prop.value) if prop and isinstance(prop.value, (bytes, str)) else b""
                if isinstance(prop.value, str):
                    got = prop.value.encode()
            if mode == "xds":
                answer = got.decode(errors="replace")[:1] or "-"
                print("xds %s %s" % (answer, proposed), flush=True)
                taken = answer == "S"
            else:
                print("uri " + got.decode(errors="replace").strip(), flush=True)
                taken = bool(got)
            send(source, "XdndFinished", [win.id, 1 if taken else 0, copy if taken else 0, 0, 0])
            return 0
    print("nothing came", flush=True)
    return 1


if __name__ == "__main__":
    sys.exit(main())
