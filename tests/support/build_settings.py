# The build settings the tested binaries were made with, as CMake hands them to every Python test.
import os


def _setting(name):
    value = os.environ.get(name)
    if value is None:
        raise RuntimeError("%s is not set: run the test through ctest" % name)
    return value


VENDOR = int(_setting("PUSHSCAN_VENDOR_ID"), 0)
PRODUCT = int(_setting("PUSHSCAN_PRODUCT_ID"), 0)
MODEL = _setting("PUSHSCAN_MODEL_NAME")
NAMESPACE_HOST = _setting("PUSHSCAN_NAMESPACE_HOST")
