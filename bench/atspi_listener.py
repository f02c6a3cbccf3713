# Listens to every accessibility event, as a screen reader does, so that applications send
# them all. Used by under_xvfb.sh.
import pyatspi


def seen(event):
    pass


for kind in ("object:", "window:", "focus:"):
    pyatspi.Registry.registerEventListener(seen, kind)
pyatspi.Registry.start()
