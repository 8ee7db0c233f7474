#!/usr/bin/python3
# The desktop's keyring prompt, as a test answers it: owns the session bus name under which
# GNOME Keyring opens its password and confirmation prompts (the one gcr's prompter owns on a
# desktop) and speaks gcr's prompter protocol, secret exchange included, through gcr itself.
#
# Standard output, one line each:  "ready" once the name is owned; "prompt <type> <text>" when
# GNOME Keyring asks (type "password" or "confirm", text its description); "closed" when it
# stops prompting.
# Standard input, one line per prompt, answered in order (a line may come before its prompt):
# "password <text>" enters that password, "cancel" cancels.
import ctypes
import os
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.gnome.keyring.SystemPrompter"
PATH = "/org/gnome/keyring/Prompter"
PROMPTER = "org.gnome.keyring.internal.Prompter"
CALLBACK = "org.gnome.keyring.internal.Prompter.Callback"

gcr = ctypes.CDLL("libgcr-base-3.so.1")
glib = ctypes.CDLL("libglib-2.0.so.0")
gcr.gcr_secret_exchange_new.restype = ctypes.c_void_p
gcr.gcr_secret_exchange_new.argtypes = [ctypes.c_char_p]
gcr.gcr_secret_exchange_begin.restype = ctypes.c_void_p
gcr.gcr_secret_exchange_begin.argtypes = [ctypes.c_void_p]
gcr.gcr_secret_exchange_receive.restype = ctypes.c_int
gcr.gcr_secret_exchange_receive.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
gcr.gcr_secret_exchange_send.restype = ctypes.c_void_p
gcr.gcr_secret_exchange_send.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_ssize_t]
glib.g_free.argtypes = [ctypes.c_void_p]


def take_string(pointer):
    text = ctypes.string_at(pointer).decode()
    glib.g_free(pointer)
    return text


def say(line):
    print(line, flush=True)


class Prompt:
    """One caller's prompting: its callback object and its end of the secret exchange."""

    def __init__(self, bus, sender, path):
        self.callback = bus.get_object(sender, path, introspect=False)
        self.exchange = gcr.gcr_secret_exchange_new(None)
        self.received = False

    def ready(self, reply, secret=None):
        if self.received:
            sent = gcr.gcr_secret_exchange_send(self.exchange, secret.encode() if secret else None, -1)
        else:
            sent = gcr.gcr_secret_exchange_begin(self.exchange)
        self.callback.PromptReady(reply, dbus.Dictionary({}, signature="sv"), take_string(sent),
                                  dbus_interface=CALLBACK, reply_handler=lambda: None,
                                  error_handler=lambda e: None)


class Prompter(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.prompts = {}
        self.waiting = []  # prompts that asked, oldest first
        self.answers = []  # answers read, oldest first

    @dbus.service.method(PROMPTER, in_signature="o", out_signature="", sender_keyword="sender")
    def BeginPrompting(self, path, sender):
        prompt = Prompt(self.bus, sender, path)
        self.prompts[(sender, path)] = prompt
        GLib.idle_add(lambda: prompt.ready("") and False)

    @dbus.service.method(PROMPTER, in_signature="osa{sv}s", out_signature="", sender_keyword="sender")
    def PerformPrompt(self, path, kind, properties, exchange, sender):
        prompt = self.prompts[(sender, path)]
        if not gcr.gcr_secret_exchange_receive(prompt.exchange, exchange.encode()):
            raise dbus.exceptions.DBusException("invalid secret exchange",
                                                name="org.freedesktop.DBus.Error.InvalidArgs")
        prompt.received = True
        prompt.kind = str(kind)
        text = " ".join(str(properties.get("description", properties.get("message", ""))).split())
        say(f"prompt {kind} {text}")
        self.waiting.append(prompt)
        GLib.idle_add(self.answer)

    @dbus.service.method(PROMPTER, in_signature="o", out_signature="", sender_keyword="sender")
    def StopPrompting(self, path, sender):
        prompt = self.prompts.pop((sender, path), None)
        if prompt in self.waiting:
            self.waiting.remove(prompt)
        if prompt:
            prompt.callback.PromptDone(dbus_interface=CALLBACK, reply_handler=lambda: None,
                                       error_handler=lambda e: None)
        say("closed")

    def answer(self):
        while self.waiting and self.answers:
            prompt = self.waiting.pop(0)
            word, _, secret = self.answers.pop(0).partition(" ")
            if word == "password" and prompt.kind == "password":
                prompt.ready("yes", secret)
            elif word == "password":
                prompt.ready("yes")
            else:
                prompt.ready("no")
        return False


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    prompter = Prompter(bus)
    loop = GLib.MainLoop()

    pending = b""

    def read(channel, condition):
        # Unbuffered: a buffered reader would keep lines that the watch never reports again.
        nonlocal pending
        data = os.read(sys.stdin.fileno(), 4096)
        if not data:
            loop.quit()
            return False
        *lines, pending = (pending + data).split(b"\n")
        prompter.answers.extend(line.decode() for line in lines)
        prompter.answer()
        return True

    GLib.io_add_watch(GLib.IOChannel.unix_new(sys.stdin.fileno()), GLib.IO_IN | GLib.IO_HUP, read)
    owned = bus.request_name(NAME, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if owned not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER, dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
        say("error: the prompter's name is taken")
        return 1
    say("ready")
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
