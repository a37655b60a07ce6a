// The lab page: tiles live over a WebSocket, runs and curves from the store through the
// server's JSON. Every text from a station or a run goes into the page as text, never as
// markup, so a station or label holding HTML shows as the characters it is.
'use strict';

const state = { me: null, route: '', cleanup: [] };
const charts = {};            // the charts on the page, for whoever inspects it
window.drenavo = { charts, curve: { fetches: 0 }, tiles: {} };

// --- small helpers ---------------------------------------------------------------------------

function el(tag, attrs, ...children) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(attrs || {})) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') e.className = v;
    else if (k.startsWith('on')) e.addEventListener(k.slice(2), v);
    else if (k === 'text') e.textContent = v;
    else e.setAttribute(k, v === true ? '' : String(v));
  }
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    e.append(c instanceof Node ? c : document.createTextNode(String(c)));
  }
  return e;
}

class HttpError extends Error {
  constructor(status, body) {
    super((body && body.error) || ('HTTP ' + status));
    this.status = status;
    this.what = body && body.what;
  }
}

async function api(path, options) {
  const o = Object.assign({ credentials: 'same-origin', headers: {} }, options || {});
  if (o.method && o.method !== 'GET' && state.me && state.me.csrf) o.headers['X-CSRF-Token'] = state.me.csrf;
  let r;
  try {
    r = await fetch(path, o);
  } catch (e) {
    throw new HttpError(0, { error: 'the server cannot be reached', what: 'server' });
  }
  let body = null;
  try { body = await r.json(); } catch (e) { body = null; }
  if (r.status === 401 && body && body.what === 'login' && path !== '/api/login') {
    state.me = null;
    showLogin();
  }
  if (!r.ok) throw new HttpError(r.status, body);
  return body;
}

const pad = (n) => String(n).padStart(2, '0');
function clock(ms) { const d = new Date(ms); return pad(d.getHours()) + ':' + pad(d.getMinutes()) + ':' + pad(d.getSeconds()); }
function when(ms) {
  if (ms === null || ms === undefined) return '';
  const d = new Date(ms);
  return d.getFullYear() + '-' + pad(d.getMonth() + 1) + '-' + pad(d.getDate()) + ' ' + clock(ms);
}
function span(ms) {
  if (ms === null || ms === undefined || ms < 0) return '';
  let s = Math.floor(ms / 1000);
  const d = Math.floor(s / 86400); s -= d * 86400;
  const h = Math.floor(s / 3600); s -= h * 3600;
  const m = Math.floor(s / 60); s -= m * 60;
  return (d ? d + 'd ' : '') + (d || h ? pad(h) + ':' : '') + pad(m) + ':' + pad(s);
}
function age(ms) {
  if (ms === null || ms === undefined) return 'never';
  const s = Math.max(0, Math.round(ms / 1000));
  if (s < 60) return s + ' s ago';
  if (s < 3600) return Math.floor(s / 60) + ' min ago';
  if (s < 86400) return Math.floor(s / 3600) + ' h ago';
  return Math.floor(s / 86400) + ' d ago';
}
const fix = (v, d) => (v === null || v === undefined ? '–' : Number(v).toFixed(d));

function banner(text, bad) {
  const b = document.getElementById('banner');
  b.hidden = !text;
  b.textContent = text || '';
  b.className = 'banner' + (bad ? ' bad' : '');
}

function onCleanup(f) { state.cleanup.push(f); }

function labelsOf(labels) {
  return Object.entries(labels || {}).map(([k, v]) => el('span', { class: 'label', text: k + ': ' + v }));
}

// --- login -----------------------------------------------------------------------------------

function renderWho() {
  const who = document.getElementById('who');
  who.replaceChildren();
  if (!state.me) return;
  if (state.me.open) { who.append(el('span', { class: 'note', text: 'open server: no login' })); return; }
  who.append(el('span', { text: state.me.user + (state.me.supervisor ? ' (supervisor)' : '') }),
    el('button', { type: 'button', id: 'logout', onclick: async () => {
      try { await api('/api/logout', { method: 'POST' }); } catch (e) { /* gone anyway */ }
      state.me = null; showLogin();
    } }, 'Log out'));
}

function showLogin(message) {
  runCleanup();
  disconnectLive();
  renderWho();
  banner('');
  const main = document.getElementById('main');
  const error = el('p', { class: 'error', id: 'login-error', role: 'alert', text: message || '' });
  const user = el('input', { id: 'login-user', name: 'user', autocomplete: 'username', required: true });
  const pass = el('input', { id: 'login-password', name: 'password', type: 'password', autocomplete: 'current-password', required: true });
  const form = el('form', { class: 'login', id: 'login-form' },
    el('h2', { text: 'Log in' }),
    el('p', { class: 'note', text: 'With your PostgreSQL role and password for the lab\u2019s store.' }),
    el('label', {}, 'Role', user), el('label', {}, 'Password', pass),
    el('button', { type: 'submit', id: 'login-submit' }, 'Log in'), error);
  form.addEventListener('submit', async (ev) => {
    ev.preventDefault();
    error.textContent = '';
    try {
      state.me = await api('/api/login', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ user: user.value, password: pass.value }) });
      renderWho();
      route();
    } catch (e) {
      error.textContent = e.message;
      pass.value = '';
      pass.focus();
    }
  });
  main.replaceChildren(form);
  user.focus();
}

// --- lab tiles -------------------------------------------------------------------------------

const live = { source: null, rows: new Map(), link: null, skew: 0, views: new Set(), serverLost: false };

function tileOrder(a, b) {
  const rank = (r) => (r.state === 'tripped' ? 0 : r.status === 'offline' ? 1 : 2);
  return rank(a) - rank(b) || a.station.localeCompare(b.station);
}

function connectLive() {
  if (live.source) return;
  // Server-Sent Events: the browser reconnects by itself after any loss and is sent the whole
  // lab again, so a page that was cut off catches up at once.
  const es = new EventSource('/api/live');
  live.source = es;
  es.onopen = () => { live.serverLost = false; updateLiveViews(); };
  es.onmessage = (m) => {
    const msg = JSON.parse(m.data);
    live.serverLost = false;
    if (msg.now) live.skew = Date.now() - msg.now;
    if (msg.type === 'snapshot') {
      live.rows = new Map(msg.rows.map((r) => [r.station, r]));
      live.link = msg;
    } else if (msg.type === 'rows') {
      for (const r of msg.rows) live.rows.set(r.station, r);
      if (live.link) live.link.lastMessage = msg.now;
    } else if (msg.type === 'link') {
      live.link = msg;
    }
    updateLiveViews();
  };
  es.onerror = () => {
    live.serverLost = true;
    updateLiveViews();
    if (es.readyState === EventSource.CLOSED) {
      // Refused (a session that ended): ask who we are, which shows the login when needed.
      live.source = null;
      setTimeout(async () => {
        try { await api('/api/me'); if (state.me) connectLive(); } catch (e) { if (e.status !== 401) setTimeout(connectLive, 2000); }
      }, 1000);
    }
  };
}

function disconnectLive() {
  if (live.source) { live.source.close(); live.source = null; }
}

function liveNote() {
  if (live.serverLost) return 'The connection to drenavo-web was lost: reconnecting\u2026';
  const l = live.link;
  if (!l) return '';
  if (!l.broker) return 'No broker is set: no live data.';
  if (!l.up) return 'no live data since ' + (l.lastMessage ? clock(l.lastMessage) : 'the server started') + ' (the broker is unreachable)';
  return '';
}

function updateLiveViews() {
  for (const v of live.views) v();
}

function liveRowOf(row) {
  window.drenavo.tiles[row.station] = row;
  return row;
}

function stopButton(row) {
  if (!state.me || !state.me.supervisor || row.state !== 'running' || row.status !== 'online') return null;
  return el('button', { type: 'button', class: 'danger', 'data-station': row.station, onclick: async (ev) => {
    if (!confirm('Load OFF on station ' + row.station + '?')) return;
    ev.target.disabled = true;
    try {
      const r = await api('/api/stop', { method: 'POST', headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ station: row.station, run: row.run }) });
      live.notice = (r.sent ? 'Load OFF sent to ' + row.station : 'Load OFF not sent to ' + row.station) +
        (r.detail ? ' (' + r.detail + ')' : '');
      updateLiveViews();
    } catch (e) {
      live.notice = 'Load OFF failed: ' + e.message;
      updateLiveViews();
      ev.target.disabled = false;
    }
  } }, 'Load OFF');
}

// A tile is made once per station and then updated in place, so a button or link keeps its
// focus (and a click its target) while the values change under it.
function makeTile(station) {
  const f = {};
  const dd = (name) => (f[name] = el('dd', {}));
  const t = el('article', { class: 'tile', 'data-station': station, tabindex: 0 },
    el('h2', { text: station }),
    el('div', { class: 'badges' }, f.status = el('span', { class: 'badge status' }), f.state = el('span', { class: 'badge state' }), f.reason = el('span', { class: 'note' })),
    el('dl', {},
      el('dt', { text: 'V' }), dd('V'), el('dt', { text: 'A' }), dd('A'), el('dt', { text: 'W' }), dd('W'),
      el('dt', { text: 'Ah' }), dd('Ah'), el('dt', { text: 'Wh' }), dd('Wh'),
      el('dt', { text: 'Run time' }), dd('runTime'), el('dt', { text: 'Last heard' }), dd('heard')),
    f.actions = el('div', { class: 'actions' }));
  t.fields = f;
  t.actionsKey = null;
  return t;
}

function updateTile(t, row, now) {
  const f = t.fields;
  const running = row.state === 'running';
  t.className = ['tile', row.state || 'unknown', row.status === 'offline' ? 'offline' : ''].join(' ');
  t.dataset.state = row.state || '';
  t.dataset.status = row.status || '';
  f.status.textContent = row.status || 'unknown';
  f.state.textContent = row.state || 'unknown';
  f.reason.textContent = row.reason || '';
  f.V.textContent = fix(row.V, 3); f.A.textContent = fix(row.A, 3); f.W.textContent = fix(row.W, 1);
  f.Ah.textContent = fix(row.Ah, 4); f.Wh.textContent = fix(row.Wh, 3);
  f.runTime.textContent = running && row.since ? span(now - row.since) : '\u2013';
  f.heard.textContent = age(row.lastSeen ? now - row.lastSeen : null);
  const key = [row.run, row.state, row.status, state.me && state.me.supervisor].join('|');
  if (key !== t.actionsKey) {
    t.actionsKey = key;
    f.actions.replaceChildren(
      row.run ? el('a', { href: '#/run/' + encodeURIComponent(row.station) + '/' + encodeURIComponent(row.run), text: 'Run' }) : '',
      ' ', stopButton(row) || '');
  }
}

function viewLab(main, params) {
  const filter = el('input', { id: 'tile-filter', type: 'search', placeholder: 'name', value: params.get('q') || '' });
  const grid = el('div', { class: 'tiles', id: 'tiles', 'aria-live': 'off' });
  const count = el('p', { class: 'note', id: 'tile-count' });
  const tiles = new Map();
  const notice = el('p', { id: 'lab-notice', role: 'status' });
  main.replaceChildren(el('h2', { text: 'Lab' }),
    el('div', { class: 'toolbar' }, el('label', {}, 'Filter by name', filter)), notice, count, grid);
  const draw = () => {
    const now = Date.now() - live.skew;
    const q = filter.value.trim().toLowerCase();
    const rows = [...live.rows.values()].map(liveRowOf).filter((r) => !q || r.station.toLowerCase().includes(q)).sort(tileOrder);
    const keep = new Set(rows.map((r) => r.station));
    for (const [name, t] of tiles) if (!keep.has(name)) { t.remove(); tiles.delete(name); }
    rows.forEach((r, i) => {
      let t = tiles.get(r.station);
      if (!t) { t = makeTile(r.station); tiles.set(r.station, t); }
      updateTile(t, r, now);
      if (grid.children[i] !== t) grid.insertBefore(t, grid.children[i] || null);
    });
    count.textContent = rows.length + ' of ' + live.rows.size + ' stations';
    notice.textContent = live.notice || '';
    const note = liveNote();
    banner(note, !!note);
  };
  filter.addEventListener('input', draw);
  live.views.add(draw);
  const tick = setInterval(draw, 1000);
  onCleanup(() => { live.views.delete(draw); clearInterval(tick); banner(''); });
  connectLive();
  draw();
}

// --- runs list -------------------------------------------------------------------------------

async function viewRuns(main, params) {
  const facets = await api('/api/facets').catch((e) => ({ stations: [], reasons: [], labels: [], error: e }));
  const sel = (id, label, values, current, blank) => el('label', {}, label,
    el('select', { id, name: id }, el('option', { value: '', text: blank }),
      values.map((v) => el('option', { value: v, text: v === '' ? '(no end)' : v, selected: v === current }))));
  const labelKey = (params.get('label') || '').split('=')[0];
  const labelValue = (params.get('label') || '').split('=').slice(1).join('=');
  const form = el('form', { class: 'toolbar', id: 'runs-filter' },
    sel('station', 'Station', facets.stations, params.get('station') || '', 'every station'),
    el('label', {}, 'Label', el('span', {},
      el('select', { id: 'label-key', 'aria-label': 'label name' }, facets.labels.map((k) => el('option', { value: k, text: k, selected: k === labelKey }))),
      ' = ', el('input', { id: 'label-value', size: 10, value: labelValue, 'aria-label': 'label value' }))),
    el('label', {}, 'Started from', el('input', { id: 'since', type: 'date', value: params.get('since') || '' })),
    el('label', {}, 'until before', el('input', { id: 'until', type: 'date', value: params.get('until') || '' })),
    el('label', {}, 'End', el('select', { id: 'reason' }, el('option', { value: '*', text: 'any end' }),
      facets.reasons.map((v) => el('option', { value: v, text: v === '' ? '(no end)' : v, selected: params.has('reason') && v === params.get('reason') })))),
    el('button', { type: 'submit' }, 'Show'));
  form.addEventListener('submit', (ev) => {
    ev.preventDefault();
    const p = new URLSearchParams();
    const v = (id) => form.querySelector('#' + id).value;
    if (v('station')) p.set('station', v('station'));
    if (v('label-value').trim()) p.set('label', v('label-key') + '=' + v('label-value').trim());
    if (v('since')) p.set('since', v('since'));
    if (v('until')) p.set('until', v('until'));
    if (v('reason') !== '*') p.set('reason', v('reason'));
    location.hash = '#/runs?' + p.toString();
  });
  const body = el('tbody', { id: 'runs-body' });
  const status = el('p', { class: 'note', id: 'runs-status', role: 'status' });
  const pager = el('div', { class: 'pager' });
  const picked = new Set();
  const compare = el('button', { type: 'button', id: 'compare-picked', disabled: true, onclick: () => {
    location.hash = '#/compare?runs=' + encodeURIComponent([...picked].join(','));
  } }, 'Compare picked runs');
  main.replaceChildren(el('h2', { text: 'Runs' }), form, status,
    el('div', { class: 'table-wrap' }, el('table', { id: 'runs' },
      el('thead', {}, el('tr', {}, ['', 'Station', 'Start', 'Duration', 'End', 'Ah', 'Wh', 'Readings', 'Labels'].map((h, i) =>
        el('th', { class: i >= 5 && i <= 7 ? 'num' : '', scope: 'col', text: h })))), body)),
    el('div', { class: 'pager' }, compare), pager);
  const q = new URLSearchParams(params);
  q.set('limit', '50');
  for (const k of ['since', 'until']) {
    if (/^\d{4}-\d{2}-\d{2}$/.test(q.get(k) || '')) q.set(k, new Date(q.get(k) + 'T00:00:00').toISOString());
  }
  let page;
  try {
    page = await api('/api/runs?' + q.toString());
  } catch (e) {
    status.textContent = e.message;
    status.className = 'error';
    if (e.what === 'store') setTimeout(() => { if (state.route.startsWith('#/runs')) route(); }, 3000);
    return;
  }
  status.textContent = page.runs.length ? '' : 'No runs.';
  for (const r of page.runs) {
    const ref = r.station + '/' + r.id;
    const end = r.ended !== null ? r.ended : r.last;
    body.append(el('tr', { 'data-run': r.id, 'data-station': r.station },
      el('td', {}, el('input', { type: 'checkbox', 'aria-label': 'pick for comparing', onchange: (ev) => {
        if (ev.target.checked) { if (picked.size >= 8) { ev.target.checked = false; return; } picked.add(ref); } else picked.delete(ref);
        compare.disabled = picked.size === 0;
      } })),
      el('td', {}, el('a', { href: '#/run/' + encodeURIComponent(r.station) + '/' + r.id, text: r.station })),
      el('td', { text: when(r.started) }),
      el('td', { text: end !== null ? span(end - r.started) : '' }),
      el('td', { class: 'reason', text: r.ended === null ? '(no end)' : (r.reason || '') }),
      el('td', { class: 'num', text: fix(r.ah, 4) }),
      el('td', { class: 'num', text: fix(r.wh, 3) }),
      el('td', { class: 'num', text: r.readings }),
      el('td', { class: 'labels' }, labelsOf(r.labels))));
  }
  if (params.get('after')) {
    const first = new URLSearchParams(params); first.delete('after');
    pager.append(el('a', { class: 'button', href: '#/runs?' + first.toString(), text: 'First page' }));
  }
  if (page.next) {
    const next = new URLSearchParams(params); next.set('after', page.next);
    pager.append(el('a', { class: 'button', id: 'runs-next', href: '#/runs?' + next.toString(), text: 'Next page' }));
  }
}

// --- one run ---------------------------------------------------------------------------------

const COLORS = { V: '#0b57d0', A: '#b3261e', W: '#146c2e' };

function eventMarks(events) {
  return (u) => {
    const ctx = u.ctx;
    ctx.save();
    ctx.font = Math.round(11 * devicePixelRatio) + 'px sans-serif';
    for (const e of events) {
      const x = u.valToPos(e.at / 1000, 'x', true);
      if (x < u.bbox.left || x > u.bbox.left + u.bbox.width) continue;
      ctx.strokeStyle = e.kind === 'tripped' || e.kind === 'remote stop' ? '#b00020' : '#666';
      ctx.setLineDash([4 * devicePixelRatio, 3 * devicePixelRatio]);
      ctx.beginPath(); ctx.moveTo(x, u.bbox.top); ctx.lineTo(x, u.bbox.top + u.bbox.height); ctx.stroke();
      ctx.fillStyle = ctx.strokeStyle;
      ctx.fillText(e.kind, x + 3, u.bbox.top + 12 * devicePixelRatio);
    }
    ctx.restore();
  };
}

function curveData(c) {
  const t = c.t0.map((a, i) => (a + c.t1[i]) / 2000);
  return [t, c.vmax, c.vmin, c.amax, c.amin, c.wmax, c.wmin];
}

async function viewRun(main, station, id) {
  const status = el('p', { id: 'run-status', role: 'status' });
  main.replaceChildren(el('h2', { text: 'Run' }), status);
  let run;
  const key = 'station=' + encodeURIComponent(station) + '&id=' + encodeURIComponent(id);
  try {
    run = await api('/api/run?' + key);
  } catch (e) {
    status.textContent = e.what === 'store' ? 'The central store is unreachable: trying again\u2026' : e.message;
    status.className = 'error';
    if (e.what === 'store' || e.what === 'server') {
      const t = setTimeout(() => { if (state.route === '#/run/' + encodeURIComponent(station) + '/' + encodeURIComponent(id)) route(); }, 2000);
      onCleanup(() => clearTimeout(t));
    }
    return;
  }
  const end = run.ended !== null ? run.ended : run.last;
  const item = (k, v, cls) => el('div', { class: cls }, el('span', { class: 'k', text: k }), v);
  const summary = el('div', { class: 'summary', id: 'run-summary' },
    item('Station', run.station), item('Run', run.id),
    item('Started', when(run.started)), item('Ended', run.ended !== null ? when(run.ended) : '(no end yet)'),
    item('Duration', end !== null ? span(end - run.started) : ''),
    item('End', run.ended === null ? '(no end)' : (run.reason || '') + (run.detail ? ' (' + run.detail + ')' : '')),
    item('Ah', fix(run.ah, 4)), item('Wh', fix(run.wh, 3)), item('Readings', run.readings),
    item('Minimum voltage', fix(run.minVoltage, 3) + ' V'), item('Interval', run.intervalMs + ' ms'),
    item('Labels', el('span', {}, labelsOf(run.labels))));
  const dl = (fmt) => el('a', { class: 'button', href: '/api/export?' + key + '&format=' + fmt, download: '', id: 'download-' + fmt, text: fmt.toUpperCase() });
  const chartBox = el('div', { class: 'chart', id: 'run-chart', role: 'img', 'aria-label': 'voltage, current and power against time' });
  const info = el('span', { class: 'note', id: 'chart-info', role: 'status' });
  const tools = el('div', { class: 'chart-tools' },
    el('button', { type: 'button', id: 'zoom-in', onclick: () => zoomBy(0.5) }, 'Zoom in'),
    el('button', { type: 'button', id: 'zoom-out', onclick: () => zoomBy(2) }, 'Zoom out'),
    el('button', { type: 'button', id: 'pan-left', onclick: () => panBy(-0.25), 'aria-label': 'earlier' }, '\u2190'),
    el('button', { type: 'button', id: 'pan-right', onclick: () => panBy(0.25), 'aria-label': 'later' }, '\u2192'),
    el('button', { type: 'button', id: 'zoom-reset', onclick: () => setSpan(null, null) }, 'Whole run'), info);
  const events = el('ul', { class: 'events', id: 'run-events' }, run.events.map((e) =>
    el('li', {}, el('strong', { text: e.kind }), ' ', when(e.at), e.detail ? ' \u2013 ' + e.detail : '')));
  const stops = run.stops.length ? el('div', {}, el('h3', { text: 'Load OFF from the lab page' }),
    el('ul', { id: 'run-stops' }, run.stops.map((s) => el('li', { text: when(s.at) + ' by ' + s.who + (s.sent ? '' : ' (not sent: ' + s.detail + ')') })))) : null;
  main.replaceChildren(el('h2', {}, 'Run of ', el('span', { text: run.station })), status, summary,
    el('div', { class: 'chart-tools' }, el('span', { text: 'Download:' }), dl('csv'), dl('xlsx'), dl('pdf')),
    tools, chartBox, el('p', { class: 'note', text: 'Drag across the chart to zoom in, the wheel or two fingers to zoom, drag with Shift or one finger to pan.' }),
    el('h3', { text: 'Events' }), events, stops || '');

  const curve = window.drenavo.curve;
  let u = null, whole = null, seq = 0, timer = null, view = null;
  const fetchSpan = async (from, to) => {
    const mySeq = ++seq;
    const cols = Math.max(50, Math.min(4000, Math.round(chartBox.clientWidth || 800)));
    const q = key + '&columns=' + cols + (from !== null ? '&from=' + Math.floor(from) + '&to=' + Math.ceil(to) : '');
    const started = performance.now();
    let c;
    try {
      c = await api('/api/curve?' + q);
    } catch (e) {
      status.textContent = e.what === 'store' ? 'The central store is unreachable: trying again\u2026' : e.message;
      status.className = 'error';
      if (e.what === 'store' || e.what === 'server') timer = setTimeout(() => fetchSpan(from, to), 2000);
      return;
    }
    if (mySeq !== seq) return;
    status.textContent = ''; status.className = '';
    curve.fetches++;
    curve.last = { from: c.from, to: c.to, columns: c.t0.length, readings: c.n.reduce((a, b) => a + b, 0), ms: performance.now() - started };
    if (c.first === null) { info.textContent = 'No readings.'; return; }
    whole = whole || [c.first, c.last];
    view = [c.from, c.to];
    const data = curveData(c);
    info.textContent = curve.last.readings + ' readings in view, ' + c.t0.length + ' columns' +
      (c.n.every((n) => n <= 1) ? ' (every reading)' : ' (lowest and highest per column)');
    if (!u) {
      const series = (label, color, scale, fill) => ({ label, stroke: color, scale, width: 1.5, points: { show: false } });
      u = new uPlot({
        width: chartBox.clientWidth || 800, height: 340,
        scales: { x: { time: true }, V: {}, A: {}, W: {} },
        series: [{}, series('V max', COLORS.V, 'V'), series('V min', COLORS.V, 'V'),
          series('A max', COLORS.A, 'A'), series('A min', COLORS.A, 'A'),
          series('W max', COLORS.W, 'W'), series('W min', COLORS.W, 'W')],
        bands: [{ series: [1, 2], fill: 'rgba(11,87,208,0.25)' }, { series: [3, 4], fill: 'rgba(179,38,30,0.25)' }, { series: [5, 6], fill: 'rgba(20,108,46,0.2)' }],
        axes: [{}, { scale: 'V', label: 'V', stroke: COLORS.V }, { scale: 'A', label: 'A', side: 1, stroke: COLORS.A, grid: { show: false } },
          { scale: 'W', label: 'W', side: 1, stroke: COLORS.W, grid: { show: false } }],
        cursor: { drag: { x: true, y: false, setScale: false } },
        hooks: {
          draw: [eventMarks(run.events)],
          setSelect: [(p) => {
            if (p.select.width > 5) {
              const a = p.posToVal(p.select.left, 'x') * 1000, b = p.posToVal(p.select.left + p.select.width, 'x') * 1000;
              p.setSelect({ left: 0, width: 0 }, false);
              setSpan(a, b);
            }
          }],
        },
      }, data, chartBox);
      charts.run = u;
      bindGestures(u);
    } else {
      u.setData(data, false);
      u.setScale('x', { min: c.from / 1000, max: c.to / 1000 });
    }
  };
  const setSpan = (from, to) => {
    if (from !== null && whole) {
      const w = to - from;
      if (w < 200) { const m = (from + to) / 2; from = m - 100; to = m + 100; }
      from = Math.max(whole[0], from); to = Math.min(whole[1], to);
    }
    if (u && from !== null) u.setScale('x', { min: from / 1000, max: to / 1000 });
    clearTimeout(timer);
    timer = setTimeout(() => fetchSpan(from, to), 120);
  };
  const zoomBy = (f, at) => {
    if (!view) return;
    const mid = at !== undefined ? at : (view[0] + view[1]) / 2;
    setSpan(mid - (mid - view[0]) * f, mid + (view[1] - mid) * f);
    view = [mid - (mid - view[0]) * f, mid + (view[1] - mid) * f];
  };
  const panBy = (share) => {
    if (!view || !whole) return;
    let d = (view[1] - view[0]) * share;
    d = Math.max(whole[0] - view[0], Math.min(whole[1] - view[1], d));
    view = [view[0] + d, view[1] + d];
    setSpan(view[0], view[1]);
  };
  const bindGestures = (plot) => {
    const over = plot.over;
    over.addEventListener('wheel', (ev) => {
      ev.preventDefault();
      const at = plot.posToVal(ev.offsetX, 'x') * 1000;
      zoomBy(ev.deltaY < 0 ? 0.8 : 1.25, at);
    }, { passive: false });
    let drag = null;
    over.addEventListener('mousedown', (ev) => { if (ev.shiftKey && view) drag = { x: ev.clientX, view: view.slice() }; }, true);
    window.addEventListener('mousemove', (ev) => {
      if (!drag) return;
      const perPx = (drag.view[1] - drag.view[0]) / over.clientWidth;
      const d = -(ev.clientX - drag.x) * perPx;
      view = [drag.view[0] + d, drag.view[1] + d];
      plot.setScale('x', { min: view[0] / 1000, max: view[1] / 1000 });
    });
    window.addEventListener('mouseup', () => { if (drag) { drag = null; setSpan(view[0], view[1]); } });
    let touch = null;
    over.addEventListener('touchstart', (ev) => {
      if (!view) return;
      const xs = [...ev.touches].map((t) => t.clientX);
      touch = { xs, view: view.slice() };
    }, { passive: true });
    over.addEventListener('touchmove', (ev) => {
      if (!touch) return;
      ev.preventDefault();
      const rect = over.getBoundingClientRect();
      const perPx = (touch.view[1] - touch.view[0]) / rect.width;
      const xs = [...ev.touches].map((t) => t.clientX);
      if (xs.length >= 2 && touch.xs.length >= 2) {
        const d0 = Math.abs(touch.xs[1] - touch.xs[0]) || 1, d1 = Math.abs(xs[1] - xs[0]) || 1;
        const f = d0 / d1;
        const mid = touch.view[0] + ((touch.xs[0] + touch.xs[1]) / 2 - rect.left) * perPx;
        view = [mid - (mid - touch.view[0]) * f, mid + (touch.view[1] - mid) * f];
      } else {
        const d = -(xs[0] - touch.xs[0]) * perPx;
        view = [touch.view[0] + d, touch.view[1] + d];
      }
      plot.setScale('x', { min: view[0] / 1000, max: view[1] / 1000 });
    }, { passive: false });
    over.addEventListener('touchend', () => { if (touch) { touch = null; setSpan(view[0], view[1]); } });
  };
  const resize = () => { if (u) u.setSize({ width: chartBox.clientWidth, height: 340 }); };
  window.addEventListener('resize', resize);
  onCleanup(() => { window.removeEventListener('resize', resize); clearTimeout(timer); if (u) u.destroy(); delete charts.run; });
  await fetchSpan(null, null);
}

// --- compare ---------------------------------------------------------------------------------

const PALETTE = ['#0b57d0', '#b3261e', '#146c2e', '#8e24aa', '#e37400', '#00796b', '#5d4037', '#c2185b'];

function nameOf(r) {
  const l = r.labels || {};
  const parts = [l.cell, l.cycle !== undefined ? 'cycle ' + l.cycle : null, l.device].filter(Boolean);
  return r.station + ' ' + when(r.started) + (parts.length ? ' (' + parts.join(', ') + ')' : '');
}

async function viewCompare(main, params) {
  const refs = (params.get('runs') || '').split(',').filter(Boolean).slice(0, 8);
  const label = params.get('label') || '';
  const labelInput = el('input', { id: 'compare-label', placeholder: 'cell=B7-12', value: label });
  const link = el('input', { id: 'compare-link', readonly: true, size: 40, value: location.href });
  const status = el('p', { id: 'compare-status', role: 'status' });
  const pickList = el('ul', { class: 'picked', id: 'compare-candidates' });
  const form = el('form', { class: 'toolbar' }, el('label', {}, 'Runs with the label', labelInput), el('button', { type: 'submit' }, 'Find'));
  form.addEventListener('submit', (ev) => {
    ev.preventDefault();
    const p = new URLSearchParams();
    if (refs.length) p.set('runs', refs.join(','));
    if (labelInput.value.trim()) p.set('label', labelInput.value.trim());
    location.hash = '#/compare?' + p.toString();
  });
  const vsAh = el('div', { class: 'chart', id: 'compare-ah' });
  const vsTime = el('div', { class: 'chart', id: 'compare-time' });
  const cycles = el('div', { class: 'chart', id: 'compare-cycles' });
  main.replaceChildren(el('h2', { text: 'Compare' }),
    el('p', { class: 'note', text: 'Up to 8 runs: pick them in the runs list, or find them by a label here.' }),
    form, pickList, status,
    el('div', { class: 'chart-tools' }, el('label', {}, 'Link to this comparison', link),
      el('button', { type: 'button', id: 'copy-link', onclick: async () => {
        link.select();
        try { await navigator.clipboard.writeText(link.value); status.textContent = 'Link copied.'; } catch (e) { document.execCommand('copy'); }
      } }, 'Copy link')),
    el('h3', { text: 'Voltage against ampere-hours drawn' }), vsAh,
    el('h3', { text: 'Voltage against time' }), vsTime, cycles);
  const setRefs = (list) => {
    const p = new URLSearchParams();
    if (list.length) p.set('runs', list.join(','));
    if (label) p.set('label', label);
    location.hash = '#/compare?' + p.toString();
  };
  if (label.includes('=')) {
    try {
      const found = await api('/api/runs?limit=200&label=' + encodeURIComponent(label));
      for (const r of found.runs) {
        const ref = r.station + '/' + r.id;
        pickList.append(el('li', {}, el('label', { style: null }, el('span', {},
          el('input', { type: 'checkbox', checked: refs.includes(ref), onchange: (ev) => {
            const next = refs.filter((x) => x !== ref);
            if (ev.target.checked) next.push(ref);
            setRefs(next.slice(0, 8));
          } }), ' ', nameOf(r)))));
      }
      if (!found.runs.length) pickList.append(el('li', { class: 'note', text: 'No run carries that label.' }));
      const cyc = await api('/api/cycles?label=' + encodeURIComponent(label));
      if (cyc.runs.length) {
        cycles.before(el('h3', { text: 'Capacity per cycle' }));
        const xs = cyc.runs.map((r) => Number(r.labels.cycle)), ys = cyc.runs.map((r) => r.ah);
        charts.cycles = new uPlot({ width: cycles.clientWidth || 800, height: 260, scales: { x: { time: false } },
          series: [{ label: 'cycle' }, { label: 'Ah', stroke: PALETTE[0], width: 2, points: { show: true, size: 7 } }],
          axes: [{ label: 'cycle' }, { label: 'Ah' }] }, [xs, ys], cycles);
      }
    } catch (e) { status.textContent = e.message; status.className = 'error'; }
  }
  if (!refs.length) { status.textContent = status.textContent || 'No runs picked yet.'; return; }
  let cmp;
  try {
    cmp = await api('/api/compare?runs=' + encodeURIComponent(refs.join(',')));
  } catch (e) {
    status.textContent = e.message; status.className = 'error';
    if (e.what === 'store') setTimeout(() => { if (state.route.startsWith('#/compare')) route(); }, 3000);
    return;
  }
  const series = [{}].concat(cmp.runs.map((r, i) => ({ label: nameOf(r), stroke: PALETTE[i], width: 2, spanGaps: true, points: { show: false } })));
  const joinBy = (xOf) => uPlot.join(cmp.runs.map((r) => {
    const xs = xOf(r), ys = r.v, keep = [[], []];
    let last = -Infinity;
    xs.forEach((x, i) => { if (x > last) { keep[0].push(x); keep[1].push(ys[i]); last = x; } });
    return keep;
  }));
  charts.compareAh = new uPlot({ width: vsAh.clientWidth || 800, height: 340, scales: { x: { time: false } }, series,
    axes: [{ label: 'Ah' }, { label: 'V' }] }, joinBy((r) => r.ahCurve), vsAh);
  charts.compareTime = new uPlot({ width: vsTime.clientWidth || 800, height: 340, scales: { x: { time: false } }, series,
    axes: [{ label: 'hours' }, { label: 'V' }] }, joinBy((r) => r.s.map((s) => s / 3600)), vsTime);
  onCleanup(() => { for (const k of ['compareAh', 'compareTime', 'cycles']) if (charts[k]) { charts[k].destroy(); delete charts[k]; } });
}

// --- routing ---------------------------------------------------------------------------------

function runCleanup() {
  for (const f of state.cleanup.splice(0)) { try { f(); } catch (e) { /* keep going */ } }
}

async function route() {
  if (!state.me) {
    try { state.me = await api('/api/me'); } catch (e) {
      if (e.status === 401) return showLogin();
      banner(e.message, true);
      setTimeout(route, 2000);
      return;
    }
    renderWho();
  }
  runCleanup();
  const hash = location.hash || '#/lab';
  state.route = hash;
  const [path, query] = hash.slice(1).split('?');
  const params = new URLSearchParams(query || '');
  const parts = path.split('/').filter(Boolean);
  for (const n of ['lab', 'runs', 'compare']) {
    const a = document.getElementById('nav-' + n);
    if ((parts[0] || 'lab') === n) a.setAttribute('aria-current', 'page'); else a.removeAttribute('aria-current');
  }
  const main = document.getElementById('main');
  try {
    if (parts[0] === 'runs') await viewRuns(main, params);
    else if (parts[0] === 'run' && parts.length === 3) await viewRun(main, decodeURIComponent(parts[1]), decodeURIComponent(parts[2]));
    else if (parts[0] === 'compare') await viewCompare(main, params);
    else viewLab(main, params);
  } catch (e) {
    if (e.status !== 401) main.append(el('p', { class: 'error', text: e.message }));
  }
}

window.addEventListener('hashchange', route);
document.addEventListener('DOMContentLoaded', route);
