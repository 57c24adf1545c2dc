// An independent ML-DSA implementation answering one request per input line:
// {"op": "keygen"|"sign"|"verify", "level": 44|65|87, ...hex fields} -> JSON.
import { createInterface } from 'node:readline';
import { createRequire } from 'node:module';
import { pathToFileURL } from 'node:url';
import path from 'node:path';

const root = process.argv[2];
const require = createRequire(path.join(root, 'package.json'));
const mlDsa = await import(pathToFileURL(require.resolve('@noble/post-quantum/ml-dsa.js')).href);
const schemes = { 44: mlDsa.ml_dsa44, 65: mlDsa.ml_dsa65, 87: mlDsa.ml_dsa87 };

const hex = (bytes) => Buffer.from(bytes).toString('hex');
const bin = (text) => new Uint8Array(Buffer.from(text, 'hex'));

for await (const line of createInterface({ input: process.stdin })) {
  const req = JSON.parse(line);
  const scheme = schemes[req.level];
  let answer;
  if (req.op === 'keygen') {
    const keys = scheme.keygen();
    answer = { public_key: hex(keys.publicKey), secret_key: hex(keys.secretKey) };
  } else if (req.op === 'sign') {
    answer = { signature: hex(scheme.sign(bin(req.message), bin(req.secret_key))) };
  } else {
    answer = { valid: scheme.verify(bin(req.signature), bin(req.message), bin(req.public_key)) };
  }
  process.stdout.write(JSON.stringify(answer) + '\n');
}
