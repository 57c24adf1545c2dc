"""The values every row of the speed table works on, made from fixed seeds.

The same objects are handed (pickled) to the runs in other interpreters, so
every column of a row sees identical input."""
import datetime
import random

KINDS_OF_VALUE = ("ASCII strings", "Latin-1 strings", "CJK strings", "floats", "ints", "maps")
ALPHABETS = {
    "ASCII strings": "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789",
    "Latin-1 strings": "abcdefgh \u00e9\u00e8\u00fc\u00f6\u00df\u00e7",
    "CJK strings": "\u4e2d\u6587\u5b57\u7b26\u65e5\u672c\u8a9e",
}


def values(scale):
    """One list per kind of value; `scale` shrinks them for a quick run."""
    rng = random.Random(10)
    made = {}
    for kind, alphabet in ALPHABETS.items():
        made[kind] = ["".join(rng.choice(alphabet) for _ in range(60)) for _ in range(int(2000 * scale))]
    # Floats over the whole range repr lays out differently: exponent form,
    # plain decimals, integral values.
    made["floats"] = [rng.random() * 10.0 ** rng.randrange(-12, 22) for _ in range(int(20_000 * scale))]
    made["ints"] = [rng.randrange(-(10**12), 10**12) for _ in range(int(20_000 * scale))]
    made["maps"] = [{f"key{rng.randrange(100)}": rng.randrange(1000) for _ in range(rng.randrange(1, 12))}
                    for _ in range(int(3000 * scale))]
    return made


# Text that the canonical form writes as escapes: every non-ASCII character
# as \uXXXX (two for one beyond the BMP), and ASCII quotes, backslashes
# and control characters.
JAPANESE = ("\u3042\u3044\u3046\u3048\u304a\u304b\u304d\u304f\u3053\u3055\u3057\u3059\u305f\u306e\u306b"
            "\u306f\u307e\u3092\u3093\u30a2\u30a4\u30af\u30b9\u30c8\u30f3\u65e5\u672c\u8a9e\u6587\u5b57"
            "\u4eca\u5e74\u4f1a\u793e\u3001\u3002")
EMOJI = "\U0001f600\U0001f389\U0001f44d\U0001f680\U0001f525\U0001f3b5\u2764\ufe0f"
ESCAPED_ASCII = "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJ0123456789" + '"\\\n\t'


def escaped_texts(scale):
    """The values of the escaped-text rows: records with a long Japanese body,
    strings mostly of emoji (surrogate pairs once escaped), and short ASCII
    strings with a few escapes."""
    rng = random.Random(11)
    japanese = [{"id": i, "title": "".join(rng.choice(JAPANESE) for _ in range(12)),
                 "body": "".join(rng.choice(JAPANESE) for _ in range(600))} for i in range(int(1000 * scale))]
    emoji = ["".join(rng.choice(EMOJI) if rng.random() < 0.6 else rng.choice(" ok!") for _ in range(40))
             for _ in range(int(2000 * scale))]
    ascii_lists = [["".join(rng.choice(ESCAPED_ASCII) for _ in range(30)) for _ in range(int(1000 * scale))]
                   for _ in range(20)]
    return {"Japanese records": japanese, "emoji strings": emoji, "short escaped ASCII strings": ascii_lists}


def records(count, seed=1):
    """`count` realistic records: text, numbers, flags, None, nested lists
    and maps, timestamps and byte strings."""
    from serialization_forms import make_record  # imports the modules, whose path main() sets
    rng = random.Random(seed)
    return [make_record(rng, i) for i in range(count)]


def floats(count, seed=11):
    """`count` floats over the whole range, as in values()."""
    rng = random.Random(seed)
    return [rng.random() * 10.0 ** rng.randrange(-12, 22) for _ in range(count)]


def untagged(value):
    """The value with every timestamp made its ISO text: nothing left for a tag."""
    if isinstance(value, dict):
        return {key: untagged(item) for key, item in value.items()}
    if isinstance(value, list):
        return [untagged(item) for item in value]
    if isinstance(value, datetime.datetime):
        return value.isoformat()
    return value


def plain_records(count, seed=3):
    """records() without timestamps: text, numbers, flags, bytes, lists, maps."""
    return untagged(records(count, seed))


# A record of five fields, one call's worth of work.
SMALL_MAP = {"id": "rec-000001", "level": 65, "active": True, "score": 12.5, "tags": ["prod", "eu"]}
