"""The base64 reader and writer of arguments that the modules share, against
the host's base64 module: the same bytes, the same error kinds and texts."""
import base64
import datetime
import unittest

import shape_probe


class Disguised:
    __class__ = int  # the host's reader names the class by __class__.__name__


def outcome(call, *args):
    try:
        return call(*args)
    except Exception as e:  # noqa: BLE001 - the kind and text are what is compared
        return type(e), str(e)


class Base64ArgumentTest(unittest.TestCase):
    def test_reading_matches_the_host(self):
        given = [
            "cGs=", b"cGs=", bytearray(b"cGs="), memoryview(b"cxGxsx=x")[::2], "cG\ns=\r\n", "", "-_8=", "+/8=",
            "cGs", "cGsxY", "cGs=\u00e9", "\u00e9", 5, None, Disguised(), ["cGs="],
        ]
        for data in given:
            for urlsafe, host in ((False, base64.b64decode), (True, base64.urlsafe_b64decode)):
                with self.subTest(data=data, urlsafe=urlsafe):
                    self.assertEqual(outcome(shape_probe.b64decode, data, urlsafe), outcome(host, data))

    def test_writing_matches_the_host(self):
        for data in (b"", b"pk", bytearray(b"\xff\xfe"), memoryview(b"abc"), "text", 5, datetime.date(2024, 1, 2)):
            with self.subTest(data=data):
                host = outcome(base64.b64encode, data)
                self.assertEqual(outcome(shape_probe.b64encode, data),
                                 host.decode() if isinstance(host, bytes) else host)


if __name__ == "__main__":
    unittest.main()
