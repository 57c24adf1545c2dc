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
