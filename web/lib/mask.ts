const DOTS = '••••';
const SECRET_KEY = /^(password|sslpassword|passfile|sslkey)$/i;

// A token is shown only by its length and last four characters.
export function maskToken(token: string): string {
  const t = token.trim();
  if (t.length <= 8) return `${DOTS} (${t.length} caracteres)`;
  return `${DOTS}${t.slice(-4)} (${t.length} caracteres)`;
}

function maskUrlDsn(dsn: string): string | null {
  const scheme = /^postgres(?:ql)?:\/\//i.exec(dsn);
  if (!scheme) return null;
  let rest = dsn.slice(scheme[0].length);
  let user = '';
  // The last "@" ends the user part, so an unescaped "@" in a password stays hidden.
  const at = rest.lastIndexOf('@');
  if (at >= 0) {
    const name = rest.slice(0, at).split(':')[0];
    if (/[/?#=&]/.test(name)) return null; // not a user name: show nothing rather than guess
    user = `${name}:${DOTS}@`;
    rest = rest.slice(at + 1);
  }
  const qpos = rest.indexOf('?');
  const base = qpos >= 0 ? rest.slice(0, qpos) : rest;
  let q = '';
  if (qpos >= 0) {
    const params = rest
      .slice(qpos + 1)
      .split('&')
      .filter((p) => p !== '')
      .map((p) => {
        const [k] = p.split('=');
        return SECRET_KEY.test(decodeSafe(k)) ? `${k}=${DOTS}` : p;
      });
    q = params.length ? `?${params.join('&')}` : '';
  }
  return `${scheme[0]}${user}${base}${q}`;
}

function decodeSafe(s: string): string {
  try {
    return decodeURIComponent(s);
  } catch {
    return s;
  }
}

// key=value form: every value of a secret key is replaced, quoted or not.
function maskKeyValueDsn(dsn: string): string | null {
  const pair = /([A-Za-z_]+)\s*=\s*('(?:[^'\\]|\\.)*'|\S*)/g;
  let out = '';
  let last = 0;
  let any = false;
  for (let m = pair.exec(dsn); m; m = pair.exec(dsn)) {
    const between = dsn.slice(last, m.index);
    if (between.trim() !== '') return null;
    any = true;
    const secret = SECRET_KEY.test(m[1]);
    out += `${between}${m[1]}=${secret ? DOTS : m[2]}`;
    last = m.index + m[0].length;
  }
  if (!any || dsn.slice(last).trim() !== '') return null;
  return out.trim();
}

// Shows where the connection string points without ever showing its password;
// a text of any other shape is not shown at all.
export function maskDsn(dsn: string): string {
  const t = dsn.trim();
  if (!t) return '';
  return maskUrlDsn(t) ?? maskKeyValueDsn(t) ?? `${DOTS} (${t.length} caracteres)`;
}
