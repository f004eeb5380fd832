// The guest ordering page in a phone's browser: menu, table, cart, one exactly-once send and
// tracking, against the guest server functions of the shop's own back end.
(function () {
  'use strict';

  var ALL = 'Tất cả';
  var OTHER = 'Khác';
  var MENU_FALLBACK = 'Không thể tải thực đơn. Vui lòng kiểm tra kết nối và thử lại.';
  var UNKNOWN_BANNER = 'Chưa rõ đơn đã được gửi hay chưa do mất kết nối. Bạn có thể bấm gửi lại — hệ thống sẽ không tạo đơn trùng.';
  var CALL_TIMEOUT_MS = 15000;
  var TICKET_TIMEOUT_MS = 12000;
  var POLL_MS = 4000;

  var ERROR_TEXTS = {
    RATE_LIMITED: 'Bạn thao tác quá nhanh. Vui lòng đợi một lát rồi thử lại.',
    TABLE_REQUIRED: 'Vui lòng chọn bàn trước khi gửi đơn.',
    TABLE_NOT_FOUND: 'Bàn đã chọn không còn hợp lệ. Vui lòng chọn lại bàn.',
    CHANNEL_DISABLED: 'Quán tạm ngưng nhận đơn qua QR. Vui lòng gọi nhân viên.',
    CHANNEL_LOCKED: 'Quán tạm ngừng nhận đơn qua mã QR này do có lượt quét bất thường. Vui lòng gọi nhân viên để được hỗ trợ.',
    TICKET_INVALID: 'Cần xác minh bạn là người thật. Vui lòng tải lại trang rồi thử gửi lại.',
    PRODUCT_NOT_AVAILABLE: 'Có món đã hết hoặc ngừng bán. Vui lòng kiểm tra lại giỏ hàng.'
  };

  // ---- Pure helpers (also used by the page's tests) ------------------------------------------

  function isValidCode(raw) {
    if (typeof raw !== 'string') return null;
    var code = raw.trim();
    return /^[A-Za-z0-9_-]{1,64}$/.test(code) ? code : null;
  }

  // As the desktop writes money: "35.000" + no-break space + "đ", never the browser's "₫".
  function money(amount) {
    var n = Number(amount) || 0;
    var whole = n < 0 ? -Math.round(-n) : Math.round(n);
    var digits = String(Math.abs(whole));
    var grouped = '';
    while (digits.length > 3) {
      grouped = '.' + digits.slice(-3) + grouped;
      digits = digits.slice(0, -3);
    }
    return (whole < 0 ? '-' : '') + digits + grouped + '\u00A0đ';
  }

  function plain(v) {
    if (typeof v === 'string') return v;
    if (typeof v === 'number') {
      if (Number.isInteger(v)) return String(v);
      var g = v.toPrecision(17);
      if (g.indexOf('e') < 0 && g.indexOf('.') >= 0) g = g.replace(/0+$/, '').replace(/\.$/, '');
      return g;
    }
    if (typeof v === 'boolean') return v ? 'true' : 'false';
    return 'null';
  }

  function byCodeUnit(a, b) { return a < b ? -1 : a > b ? 1 : 0; }

  function canonicalText(code, items, tableId) {
    var lines = [];
    for (var i = 0; i < items.length; i++) {
      var item = items[i] && typeof items[i] === 'object' ? items[i] : {};
      var mods = [];
      if (Array.isArray(item.modifiers_json)) {
        item.modifiers_json.forEach(function (m) {
          if (m && typeof m === 'object' && !Array.isArray(m)) mods.push(plain(m.id) + ':' + plain(m.quantity));
        });
      }
      mods.sort(byCodeUnit);
      var note = item.note === undefined || item.note === null ? '' : plain(item.note);
      lines.push('[p:' + plain(item.product_id) + ';q:' + plain(item.quantity) + ';n:' + note + ';m:' + mods.join(',') + ']');
    }
    lines.sort(byCodeUnit);
    return 'ch:' + code + '|tbl:' + (tableId === null || tableId === undefined ? '' : tableId) + '|items:' + lines.join('');
  }

  function payloadHash(code, items, tableId) { return window.sha256Hex(canonicalText(code, items, tableId)); }

  // A version-4 UUID; crypto.randomUUID is offered only to secure pages, getRandomValues to all.
  function uuid4() {
    var b = new Uint8Array(16);
    if (window.crypto && window.crypto.getRandomValues) window.crypto.getRandomValues(b);
    else for (var i = 0; i < 16; i++) b[i] = Math.floor(Math.random() * 256);
    b[6] = (b[6] & 0x0f) | 0x40;
    b[8] = (b[8] & 0x3f) | 0x80;
    var hex = '';
    for (var j = 0; j < 16; j++) hex += (b[j] + 0x100).toString(16).slice(1);
    return hex.slice(0, 8) + '-' + hex.slice(8, 12) + '-' + hex.slice(12, 16) + '-' + hex.slice(16, 20) + '-' + hex.slice(20);
  }

  function str(v) { return typeof v === 'string' && v.trim() !== '' ? v : null; }

  function errText(answer, fallback) {
    var c = answer.error_code;
    if (c === 'NETWORK_ERROR' || c === 'RPC_ERROR') return fallback;
    if (Object.prototype.hasOwnProperty.call(ERROR_TEXTS, c)) return ERROR_TEXTS[c];
    var m = typeof answer.message === 'string' ? answer.message.trim() : '';
    if (m.length >= 1 && m.length <= 160 && m.indexOf('Exception') < 0) return m;
    return fallback;
  }

  function catStyle(category) {
    var t = (typeof category === 'string' ? category : '').toLowerCase();
    function has(words) { return words.some(function (w) { return t.indexOf(w) >= 0; }); }
    if (has(['uống', 'trà', 'cà phê'])) return {color: '#1E88E5', icon: '☕', name: 'cup'};
    if (has(['ăn'])) return {color: '#F4511E', icon: '🍴', name: 'food'};
    if (has(['tráng', 'bánh'])) return {color: '#D81B60', icon: '🎂', name: 'cake'};
    if (has(['ép', 'sinh tố', 'nước'])) return {color: '#00897B', icon: '🥤', name: 'drink'};
    return {color: '#3F51B5', icon: '🍔', name: 'other'};
  }

  window.MelvoraGuest = {canonicalText: canonicalText, payloadHash: payloadHash, money: money, uuid4: uuid4,
                         catStyle: catStyle, errText: errText, isValidCode: isValidCode};

  // ---- Device storage --------------------------------------------------------------------------

  function prefGet(key) {
    try { var v = window.localStorage.getItem(key); return v === null ? null : v; } catch (e) { return null; }
  }
  function prefSet(key, value) {
    try {
      if (value === null || value === undefined) window.localStorage.removeItem(key);
      else window.localStorage.setItem(key, value);
    } catch (e) { /* a full or blocked storage only loses the convenience */ }
  }

  // ---- DOM helper -------------------------------------------------------------------------------

  function h(tag, attrs) {
    var el = document.createElement(tag);
    if (attrs) {
      Object.keys(attrs).forEach(function (k) {
        var v = attrs[k];
        if (v === null || v === undefined || v === false) return;
        if (k === 'class') el.className = v;
        else if (k === 'text') el.textContent = v;
        // Through the object model: the page's policy refuses style attributes.
        else if (k === 'style') Object.keys(v).forEach(function (p) { el.style.setProperty(p, v[p]); });
        else if (k.slice(0, 2) === 'on') el.addEventListener(k.slice(2), v);
        else el.setAttribute(k, v === true ? '' : v);
      });
    }
    for (var i = 2; i < arguments.length; i++) {
      var c = arguments[i];
      if (c === null || c === undefined || c === false) continue;
      if (Array.isArray(c)) c.forEach(function (x) { if (x) el.appendChild(typeof x === 'string' ? document.createTextNode(x) : x); });
      else el.appendChild(typeof c === 'string' ? document.createTextNode(c) : c);
    }
    return el;
  }

  function vibrate(ms) { try { if (navigator.vibrate) navigator.vibrate(ms); } catch (e) { /* no haptics here */ } }

  // ---- Server calls -----------------------------------------------------------------------------

  var config = null;

  function fetchWithTimeout(url, options, ms) {
    var controller = typeof AbortController !== 'undefined' ? new AbortController() : null;
    if (controller) options.signal = controller.signal;
    var timer = setTimeout(function () { if (controller) controller.abort(); }, ms);
    return fetch(url, options).then(function (r) { clearTimeout(timer); return r; },
                                     function (e) { clearTimeout(timer); throw e; });
  }

  // The envelope {success, data, error_code, message} of a guest function, never a thrown failure.
  function rpc(name, params, failCode, failMessage) {
    var network = {success: false, error_code: 'NETWORK_ERROR', message: 'Mất kết nối. Vui lòng kiểm tra mạng rồi thử lại.'};
    return fetchWithTimeout(config.rpc_path + name, {
      method: 'POST',
      headers: {'Content-Type': 'application/json', 'apikey': config.anon_key, 'Authorization': 'Bearer ' + config.anon_key},
      body: JSON.stringify(params),
      cache: 'no-store'
    }, CALL_TIMEOUT_MS).then(function (r) {
      return r.text().then(function (body) {
        var data;
        try { data = JSON.parse(body); } catch (e) { return network; }
        if (!r.ok) {
          var c = data && data.code;
          if (c === 'PGRST202' || c === 'PGRST205' || c === '42883' || c === '42P01')
            return {success: false, error_code: 'SERVER_SCHEMA_OUTDATED',
                    message: 'Máy chủ chưa được cập nhật tính năng QR gọi món. Vui lòng báo quản lý kỹ thuật.'};
          return network;
        }
        if (!data || typeof data !== 'object' || Array.isArray(data))
          return {success: false, error_code: failCode || 'RPC_ERROR', message: failMessage || 'Lỗi không xác định'};
        var hasData = data.data !== undefined && data.data !== null;
        if (data.success === true) return {success: true, data: hasData ? data.data : data, message: data.message};
        return {success: false, data: hasData ? data.data : null,
                error_code: typeof data.error_code === 'string' ? data.error_code : 'RPC_ERROR',
                message: typeof data.message === 'string' ? data.message : 'Lỗi không xác định'};
      });
    }, function () { return network; });
  }

  // This page has no human check that yields a token, as the desktop's has none.
  function solveTurnstile() { return Promise.resolve(null); }

  function fetchTicket(code, key) {
    return solveTurnstile().then(function (token) {
      if (!token) return {ticket: null, message: 'Không xác minh được bạn là người thật. Vui lòng tải lại trang rồi thử lại.'};
      var unreachable = {ticket: null, message: 'Không kết nối được để xác minh. Vui lòng kiểm tra mạng.'};
      return fetchWithTimeout(config.ticket_path, {
        method: 'POST',
        headers: {'Content-Type': 'application/json'},
        body: JSON.stringify({channel_code: code, idempotency_key: key, turnstile_token: token})
      }, TICKET_TIMEOUT_MS).then(function (r) {
        return r.text().then(function (body) {
          var d;
          try { d = JSON.parse(body); } catch (e) { return unreachable; }
          if (d && d.success === true && typeof d.ticket === 'string') return {ticket: d.ticket, message: null};
          if (r.status === 429) return {ticket: null, message: 'Bạn thao tác quá nhanh, vui lòng đợi một lát.'};
          return {ticket: null, message: 'Xác minh không thành công. Vui lòng thử lại.'};
        });
      }, function () { return unreachable; });
    });
  }

  // ---- Page state -------------------------------------------------------------------------------

  var root = document.getElementById('app');
  var code = isValidCode(new URLSearchParams(window.location.search).get('code'));
  var S = {
    loading: true, error: '', requireTicket: false, turnstileSiteKey: '', storeName: 'Melvora',
    channelType: 'TABLE_SHARED', products: [], toppings: [], toppingLinks: [], categories: [ALL],
    selectedCategory: ALL, search: '', tables: [], tableId: null, tableName: null, autoPickShown: false,
    cart: [], idempotencyKey: null, payloadHash: null, submitting: false, sendUncertain: false,
    trackingToken: null, order: null, orderTotal: 0, orderTableName: null, pickupCode: null,
    pollTimer: null, polling: false, pollFailures: 0, connectionLost: false, cartBump: false
  };
  var tableKey = 'qr_cust_table_' + code;
  var tokenKey = 'qr_cust_token_' + code;
  var sheet = null;  // {redraw, close}
  var searchInput = null;
  var cartBarEl = null;
  var pressPoint = null;

  function isCounter() { return S.channelType === 'COUNTER_TAKEAWAY'; }

  // ---- Snack and dialog -------------------------------------------------------------------------

  var snackBox = null;
  function snack(text) {
    if (!snackBox) { snackBox = h('div', {class: 'snacks'}); document.body.appendChild(snackBox); }
    var s = h('div', {class: 'snack', role: 'alert', text: text});
    snackBox.appendChild(s);
    setTimeout(function () { s.classList.add('gone'); setTimeout(function () { s.remove(); }, 300); }, 4000);
  }

  function confirmDialog(title, text, cancel, ok) {
    return new Promise(function (resolve) {
      var layer;
      function done(v) { layer.remove(); resolve(v); }
      layer = h('div', {class: 'dialog-layer', onclick: function (e) { if (e.target === layer) done(false); }},
        h('div', {class: 'dialog', role: 'dialog'},
          h('div', {class: 'dialog-title', text: title}),
          h('div', {class: 'dialog-text', text: text}),
          h('div', {class: 'dialog-buttons'},
            h('button', {class: 'btn-text', onclick: function () { done(false); }, text: cancel}),
            h('button', {class: 'btn-filled', onclick: function () { done(true); }, text: ok}))));
      document.body.appendChild(layer);
    });
  }

  // ---- Sheets -----------------------------------------------------------------------------------

  // A bottom sheet that draws itself with `build(close)` and again after every change inside it.
  // Sheets stack: the table picker opens above the cart sheet, which stays open beneath it.
  var sheets = [];
  function openSheet(build, tall) {
    return new Promise(function (resolve) {
      var layer = h('div', {class: 'sheet-layer'});
      var panel = h('div', {class: 'sheet' + (tall ? ' tall' : '')});
      layer.appendChild(panel);
      var me = {
        closed: false,
        close: function (value) {
          if (me.closed) return;
          me.closed = true;
          layer.remove();
          sheets = sheets.filter(function (x) { return x !== me; });
          sheet = sheets.length ? sheets[sheets.length - 1] : null;
          resolve(value === undefined ? null : value);
        },
        redraw: function () {
          if (me.closed) return;
          var scroll = panel.scrollTop;
          var focused = document.activeElement && panel.contains(document.activeElement) ? document.activeElement : null;
          panel.replaceChildren(build(me.close));
          // The inputs of a sheet are kept across redraws; moving one blurs it, so give focus back.
          if (focused && focused.isConnected) focused.focus();
          panel.scrollTop = scroll;
        }
      };
      layer.addEventListener('click', function (e) { if (e.target === layer) me.close(null); });
      sheets.push(me);
      sheet = me;
      document.body.appendChild(layer);
      me.redraw();
    });
  }

  // ---- Table choice -----------------------------------------------------------------------------

  function pickTable() {
    if (S.tables.length === 0) return Promise.resolve(false);
    var filter = h('input', {class: 'input', type: 'search', placeholder: 'Tìm bàn...', 'aria-label': 'Tìm bàn...',
                             autocomplete: 'off'});
    var me;
    filter.addEventListener('input', function () { if (me) me.redraw(); });
    var result = openSheet(function (close) {
      var q = filter.value.trim().toLowerCase();
      var shown = S.tables.filter(function (t) { return q === '' || t.name.toLowerCase().indexOf(q) >= 0; });
      var zones = [];
      var byZone = {};
      shown.forEach(function (t) {
        if (!Object.prototype.hasOwnProperty.call(byZone, t.zone)) { byZone[t.zone] = []; zones.push(t.zone); }
        byZone[t.zone].push(t);
      });
      var list = shown.length === 0
        ? h('div', {class: 'empty', text: 'Không tìm thấy bàn phù hợp'})
        : zones.map(function (z) {
            return h('div', {class: 'zone'},
              h('div', {class: 'zone-name', text: z.toUpperCase()}),
              h('div', {class: 'chips'}, byZone[z].map(function (t) {
                return h('button', {class: 'table-chip' + (t.id === S.tableId ? ' chosen' : ''), text: t.name,
                                    onclick: function () { close(t); }});
              })));
          });
      return h('div', {class: 'sheet-body'},
        h('div', {class: 'sheet-head'}, h('div', {class: 'sheet-title', text: 'BẠN ĐANG NGỒI BÀN NÀO?'}),
          h('button', {class: 'icon-btn', 'aria-label': 'Đóng', text: '✕', onclick: function () { close(null); }})),
        filter,
        h('div', {class: 'table-list'}, list));
    }, true);
    me = sheet;
    return result.then(function (entry) {
      if (!entry) return false;
      S.tableId = entry.id;
      S.tableName = entry.name;
      prefSet(tableKey, entry.id);
      render();
      return true;
    });
  }

  // ---- Menu load --------------------------------------------------------------------------------

  function loadMenu() {
    if (!config) { window.location.reload(); return Promise.resolve(); }
    S.loading = true;
    S.error = '';
    render();
    return rpc('get_qr_menu_v4', {p_channel_code: code}).then(function (answer) {
      if (!answer.success && answer.error_code === 'CHANNEL_DISABLED') {
        return rpc('get_qr_channel_info_v4', {p_channel_code: code}, 'INVALID_QR', 'Mã QR không hợp lệ').then(function (info) {
          return !info.success && info.error_code === 'CHANNEL_LOCKED' ? info : answer;
        });
      }
      return answer;
    }).then(function (answer) {
      if (!answer.success || !answer.data || typeof answer.data !== 'object') {
        S.error = errText(answer, MENU_FALLBACK);
        S.loading = false;
        render();
        return;
      }
      return rpc('get_qr_channel_info_v4', {p_channel_code: code}, 'INVALID_QR', 'Mã QR không hợp lệ').then(function (info) {
        if (info.success && info.data && typeof info.data === 'object') {
          var ch = info.data;
          if (typeof ch.require_ticket === 'boolean') S.requireTicket = ch.require_ticket;
          if (typeof ch.turnstile_site_key === 'string') S.turnstileSiteKey = ch.turnstile_site_key;
        }
        applyMenu(answer.data);
      });
    });
  }

  function takeNamed(list) {
    return (Array.isArray(list) ? list : []).filter(function (x) {
      return x && typeof x === 'object' && !Array.isArray(x) && typeof x.id === 'string' && x.id.trim() !== '' &&
             typeof x.name === 'string' && x.name.trim() !== '' && typeof x.sell_price === 'number';
    });
  }

  function applyMenu(m) {
    var products = takeNamed(m.products);
    var toppings = takeNamed(m.toppings);
    var links = (Array.isArray(m.topping_links) ? m.topping_links : []).filter(function (l) {
      return l && typeof l === 'object' && str(l.product_id) && str(l.topping_id);
    });
    var tables = [];
    (Array.isArray(m.tables) ? m.tables : []).forEach(function (t) {
      if (!t || typeof t !== 'object' || Array.isArray(t)) return;
      if (t.id === undefined || t.id === null || String(t.id) === '') return;
      if (!str(t.name)) return;
      tables.push({id: String(t.id), name: t.name, zone: str(t.zone_name) ? t.zone_name : OTHER});
    });
    var categories = [ALL];
    products.forEach(function (p) {
      if (typeof p.category !== 'string') return;
      var c = p.category.trim();
      if (c !== '' && categories.indexOf(c) < 0) categories.push(c);
    });
    var counter = m.channel_type === 'COUNTER_TAKEAWAY';
    var saved = counter ? null : prefGet(tableKey);

    S.storeName = str(m.store_name) ? m.store_name : 'Melvora';
    S.channelType = counter ? 'COUNTER_TAKEAWAY' : 'TABLE_SHARED';
    S.products = products;
    S.toppings = toppings;
    S.toppingLinks = links;
    S.categories = categories;
    S.tables = tables;
    if (!S.tableId && saved) {
      var match = tables.filter(function (t) { return t.id === saved; })[0];
      if (match) { S.tableId = match.id; S.tableName = match.name; }
    }
    S.loading = false;
    render();

    if (!counter && !S.tableId && tables.length > 0 && !S.trackingToken && !S.autoPickShown) {
      S.autoPickShown = true;
      requestAnimationFrame(function () {
        if (!S.tableId && !S.trackingToken) pickTable();
      });
    }
  }

  function restoreSession() {
    var token = prefGet(tokenKey);
    if (token && !S.trackingToken) {
      S.trackingToken = token;
      render();
      startPolling();
    }
  }

  // ---- Cart -------------------------------------------------------------------------------------

  function toppingsOf(productId) {
    if (S.toppingLinks.length === 0) return [];
    var ids = {};
    var any = false;
    S.toppingLinks.forEach(function (l) { if (l.product_id === productId) { ids[l.topping_id] = true; any = true; } });
    if (!any) return [];
    return S.toppings.filter(function (t) { return ids[t.id] === true; });
  }

  function lineKey(productId, counts, toppings, note) {
    var picked = [];
    toppings.forEach(function (t) { if ((counts[t.id] || 0) >= 1) picked.push([t.id, counts[t.id]]); });
    return JSON.stringify([productId, picked, note || '']);
  }
  function plainKey(productId) { return JSON.stringify([productId, [], '']); }
  function findLine(key) { return S.cart.filter(function (l) { return l.key === key; })[0] || null; }
  function qtyInCart(productId) {
    return S.cart.reduce(function (n, l) { return n + (l.product_id === productId ? l.quantity : 0); }, 0);
  }
  function cartTotal() { return S.cart.reduce(function (n, l) { return n + l.unit_price * l.quantity; }, 0); }
  function cartCount() { return S.cart.reduce(function (n, l) { return n + l.quantity; }, 0); }
  function removeLine(key) { S.cart = S.cart.filter(function (l) { return l.key !== key; }); }

  function quickAdd(product, start) {
    var key = plainKey(product.id);
    var line = findLine(key);
    if (line) line.quantity += 1;
    else S.cart.push({key: key, product_id: product.id, product_name: product.name, unit_price: Number(product.sell_price),
                      quantity: 1, note: null, modifiers_json: []});
    render();
    flyToCart(start);
  }

  function quickRemove(productId) {
    var line = findLine(plainKey(productId));
    if (!line) return;
    vibrate(5);
    line.quantity -= 1;
    if (line.quantity <= 0) removeLine(line.key);
    render();
  }

  function addCustomLine(product, toppings, counts, note, quantity, unitPrice) {
    var key = lineKey(product.id, counts, toppings, note);
    var line = findLine(key);
    if (line) { line.quantity += quantity; render(); return; }
    var mods = [];
    toppings.forEach(function (t) {
      var n = counts[t.id] || 0;
      if (n >= 1) mods.push({id: t.id, type: 'topping', name: t.name, price: t.sell_price, quantity: n});
    });
    S.cart.push({key: key, product_id: product.id, product_name: product.name, unit_price: unitPrice, quantity: quantity,
                 note: note === '' ? null : note, modifiers_json: mods});
    render();
  }

  function cartTarget() {
    if (cartBarEl && cartBarEl.isConnected) {
      var r = cartBarEl.getBoundingClientRect();
      return {x: r.left + 48, y: r.top + r.height / 2};
    }
    return {x: window.innerWidth * 0.2, y: window.innerHeight - 48};
  }

  function flyToCart(start) {
    vibrate(5);
    var from = start || {x: 0, y: 0};
    var to = cartTarget();
    var dot = h('div', {class: 'fly-dot', style: {left: from.x + 'px', top: from.y + 'px'}});
    document.body.appendChild(dot);
    requestAnimationFrame(function () {
      dot.style.transform = 'translate(' + (to.x - from.x) + 'px,' + (to.y - from.y) + 'px) scale(0.5)';
      dot.style.opacity = '0.6';
    });
    setTimeout(function () {
      dot.remove();
      vibrate(10);
      S.cartBump = true;
      if (cartBarEl) cartBarEl.classList.add('bump');
      setTimeout(function () { S.cartBump = false; if (cartBarEl) cartBarEl.classList.remove('bump'); }, 180);
    }, 450);
  }

  // ---- Submission -------------------------------------------------------------------------------

  function itemsPayload() {
    return S.cart.map(function (l) {
      return {product_id: l.product_id, quantity: l.quantity, modifiers_json: l.modifiers_json, note: l.note};
    });
  }

  function submitOrder() {
    if (S.cart.length === 0 || S.submitting) return Promise.resolve();
    if (!isCounter() && !S.tableId) { snack('Vui lòng chọn bàn trước khi gửi đơn.'); return Promise.resolve(); }
    var tableId = isCounter() ? null : S.tableId;
    var items = itemsPayload();
    var hash = payloadHash(code, items, tableId);
    if (!S.idempotencyKey || S.payloadHash !== hash) { S.idempotencyKey = uuid4(); S.payloadHash = hash; }
    var key = S.idempotencyKey;
    S.submitting = true;
    render();

    var ticketStep = S.requireTicket ? fetchTicket(code, key) : Promise.resolve({ticket: null, skip: true});
    return ticketStep.then(function (t) {
      if (!t.skip && !t.ticket) {
        S.submitting = false;
        render();
        snack(t.message || 'Không xác minh được. Vui lòng thử lại.');
        return null;
      }
      return rpc('submit_qr_order_v4', {p_channel_code: code, p_items: items, p_table_id: tableId, p_idempotency_key: key,
                                        p_payload_hash: hash, p_ticket: t.ticket || null}, null, 'Gửi đơn thất bại');
    }).then(function (answer) {
      if (!answer) return;
      S.submitting = false;
      if (answer.success && answer.data && typeof answer.data === 'object') {
        var d = answer.data;
        if (typeof d.tracking_token === 'string' && d.tracking_token !== '') {
          S.trackingToken = d.tracking_token;
          S.order = null;
          S.pickupCode = str(d.pickup_code);
          S.orderTableName = isCounter() ? null : (str(d.table_name) || S.tableName);
          S.orderTotal = typeof d.total_amount === 'number' ? d.total_amount : cartTotal();
          S.cart = [];
          S.idempotencyKey = null;
          S.payloadHash = null;
          S.sendUncertain = false;
          S.connectionLost = false;
          prefSet(tokenKey, d.tracking_token);
          render();
          startPolling();
          return;
        }
        S.sendUncertain = true;
        render();
        snack('Chưa nhận được xác nhận từ quán. Vui lòng bấm gửi lại hoặc gọi nhân viên.');
        return;
      }
      if (answer.error_code === 'NETWORK_ERROR' || answer.error_code === 'RPC_ERROR') {
        S.sendUncertain = true;
        render();
        snack('Mất kết nối khi gửi đơn. Chưa rõ đơn đã gửi hay chưa — bấm gửi lại để chắc chắn.');
        return;
      }
      S.sendUncertain = false;
      snack(errText(answer, 'Không thể gửi đơn hàng. Vui lòng thử lại!'));
      if (answer.error_code === 'CHANNEL_LOCKED') { S.error = errText(answer, ''); S.loading = false; }
      if (answer.error_code === 'TABLE_REQUIRED' || answer.error_code === 'TABLE_NOT_FOUND') {
        S.tableId = null;
        S.tableName = null;
        prefSet(tableKey, null);
      }
      render();
    });
  }

  // ---- Tracking ---------------------------------------------------------------------------------

  function normalizeStatus(s) {
    var t = (typeof s === 'string' ? s : '').trim().toLowerCase();
    if (['claimed', 'processing', 'staff_review', 'confirmed', 'awaiting_payment', 'ready_for_kitchen'].indexOf(t) >= 0) return 'claimed';
    if (['sent_kitchen', 'rejected', 'expired', 'cancelled'].indexOf(t) >= 0) return t;
    return 'submitted';
  }

  function readOrder(m) {
    return {status: normalizeStatus(m.status), payment: typeof m.payment_status === 'string' ? m.payment_status : 'unpaid',
            pickupCode: typeof m.pickup_code === 'string' ? m.pickup_code : null,
            tableName: typeof m.table_name === 'string' ? m.table_name : null,
            rejectReason: typeof m.reject_reason === 'string' ? m.reject_reason : null,
            total: typeof m.total_amount === 'number' ? m.total_amount : (typeof m.total_amount === 'string' ? Number(m.total_amount) || 0 : 0),
            expiresAt: typeof m.expires_at === 'string' ? new Date(m.expires_at) : null};
  }

  function orderIsCounter(o) { return isCounter() || !!(o && str(o.pickupCode)); }
  function isTerminal(o) {
    if (['rejected', 'cancelled', 'expired'].indexOf(o.status) >= 0) return true;
    if (o.status !== 'sent_kitchen') return false;
    return !orderIsCounter(o) || o.payment === 'paid';
  }
  function phase() {
    var o = S.order;
    if (!o || o.status === 'submitted') return 'wait';
    if (o.status === 'claimed') return 'review';
    if (o.status === 'sent_kitchen') return orderIsCounter(o) && o.payment !== 'paid' ? 'review' : 'kitchen';
    if (o.status === 'rejected' || o.status === 'cancelled') return 'rejected';
    return 'expired';
  }

  function startPolling() {
    if (S.pollTimer) clearInterval(S.pollTimer);
    S.pollFailures = 0;
    S.connectionLost = false;
    pollOnce();
    S.pollTimer = setInterval(pollOnce, POLL_MS);
  }
  function stopPolling() { if (S.pollTimer) clearInterval(S.pollTimer); S.pollTimer = null; }

  function registerPollFailure() {
    S.pollFailures += 1;
    if (S.pollFailures >= 3 && !S.connectionLost) { S.connectionLost = true; render(); }
  }

  function pollOnce() {
    if (!S.trackingToken || S.polling) return;
    S.polling = true;
    var token = S.trackingToken;
    rpc('get_qr_request_status_v4', {p_tracking_token: token}, 'INVALID_STATE', 'Không đọc được trạng thái đơn').then(function (answer) {
      if (S.trackingToken !== token) return;
      if (!answer.success || !answer.data || typeof answer.data !== 'object') {
        if (answer.error_code === 'INVALID_STATE' || answer.error_code === 'INVALID_QR') {
          resetOrder();
          snack('Không tìm thấy đơn đã gửi trước đó. Bạn có thể đặt đơn mới.');
        } else registerPollFailure();
        return;
      }
      var o = readOrder(answer.data);
      S.order = o;
      S.pollFailures = 0;
      S.connectionLost = false;
      if (o.total > 0) S.orderTotal = o.total;
      if (str(o.tableName)) S.orderTableName = o.tableName;
      if (str(o.pickupCode)) S.pickupCode = o.pickupCode;
      if (isTerminal(o)) { stopPolling(); prefSet(tokenKey, null); }
      render();
    }).catch(function () { registerPollFailure(); }).then(function () { S.polling = false; });
  }

  function resetOrder() {
    stopPolling();
    prefSet(tokenKey, null);
    S.trackingToken = null; S.order = null; S.pickupCode = null; S.orderTableName = null; S.orderTotal = 0;
    S.pollFailures = 0; S.connectionLost = false; S.idempotencyKey = null; S.payloadHash = null; S.sendUncertain = false;
    S.cart = [];
    render();
  }

  function onNewOrderPressed() {
    if (S.order && isTerminal(S.order)) { resetOrder(); return; }
    confirmDialog('Đặt đơn mới?',
                  'Đơn hiện tại vẫn đang được quán xử lý. Nếu tiếp tục, bạn sẽ không theo dõi được đơn này nữa trên trang này.',
                  'Quay lại', 'Đặt đơn mới').then(function (ok) { if (ok) resetOrder(); });
  }

  function pad(n) { return (n < 10 ? '0' : '') + n; }
  function fmtDateTime(d) {
    return pad(d.getHours()) + ':' + pad(d.getMinutes()) + ' ' + pad(d.getDate()) + '/' + pad(d.getMonth() + 1);
  }

  function infoRow(label, value, bold, big) {
    return h('div', {class: 'info-row'}, h('span', {class: 'info-label', text: label}),
             h('span', {class: 'info-value' + (bold ? ' bold' : '') + (big ? ' big' : ''), text: value}));
  }

  var PHASES = {
    wait: {icon: '⏳', color: 'orange'}, review: {icon: '📋', color: 'blue'}, kitchen: {icon: '✅', color: 'green'},
    rejected: {icon: '⛔', color: 'red'}, expired: {icon: '⌛', color: 'grey'}
  };

  function buildOrderStatusScreen() {
    var p = phase();
    var counter = orderIsCounter(S.order);
    var title, subtitle;
    if (p === 'wait') { title = 'Đã gửi, chờ quán xác nhận'; subtitle = 'Vui lòng giữ trang này mở, trạng thái sẽ tự cập nhật.'; }
    else if (p === 'review') {
      title = 'Quán đã nhận và đang kiểm tra đơn';
      subtitle = counter ? 'Quán đang xác nhận đơn và thu tiền tại quầy.' : 'Nhân viên đang kiểm tra món của bạn.';
    } else if (p === 'kitchen') { title = counter ? 'Đơn đã vào bếp' : 'Quán đang chuẩn bị món cho bạn'; subtitle = 'Xin chúc ngon miệng!'; }
    else if (p === 'rejected') {
      title = 'Quán từ chối đơn';
      subtitle = S.order && str(S.order.rejectReason) ? 'Lý do: ' + S.order.rejectReason : 'Vui lòng liên hệ nhân viên để được hỗ trợ.';
    } else { title = 'Đơn đã hết hạn'; subtitle = 'Quán chưa xác nhận kịp. Bạn có thể đặt đơn mới.'; }

    var paid = S.order && S.order.payment === 'paid';
    var payLine = counter && !paid && (p === 'wait' || p === 'review');
    var cards = [];
    if (S.connectionLost)
      cards.push(h('div', {class: 'lost-note'}, h('span', {class: 'icon', text: '📵'}),
                   'Mất kết nối. Đang thử kết nối lại, trạng thái có thể chưa mới nhất.'));
    cards.push(h('div', {class: 'phase-card ' + PHASES[p].color, 'data-phase': p},
                 h('div', {class: 'phase-icon', text: PHASES[p].icon}),
                 h('div', {class: 'phase-title', text: title}),
                 subtitle ? h('div', {class: 'phase-subtitle', text: subtitle}) : null));
    if (counter && str(S.pickupCode)) {
      cards.push(h('div', {class: 'card pickup'}, h('div', {class: 'pickup-label', text: 'MÃ LẤY MÓN CỦA BẠN'}),
                   h('div', {class: 'pickup-code', text: S.pickupCode}),
                   payLine ? h('div', {class: 'pay-line', text: 'Vui lòng ra quầy thanh toán'}) : null));
    } else if (payLine) {
      cards.push(h('div', {class: 'pay-line', text: 'Vui lòng ra quầy thanh toán'}));
    }
    var info = [];
    if (!counter && str(S.orderTableName)) info.push(infoRow('Bàn:', S.orderTableName, true, false));
    if (p === 'wait' && S.order && S.order.expiresAt && !isNaN(S.order.expiresAt.getTime()))
      info.push(infoRow('Đơn giữ đến:', fmtDateTime(S.order.expiresAt), false, false));
    info.push(infoRow('Tổng tiền đơn hàng:', money(S.orderTotal), true, true));
    cards.push(h('div', {class: 'card info'}, info));
    cards.push(h('button', {class: 'btn-outlined wide', text: 'ĐẶT ĐƠN MỚI', onclick: onNewOrderPressed}));
    return h('div', {class: 'page'}, h('div', {class: 'titlebar', text: 'Theo dõi đơn gọi món'}),
             h('div', {class: 'scroll track'}, cards));
  }

  // ---- Menu views -------------------------------------------------------------------------------

  function buildHeader() {
    if (!searchInput) {
      searchInput = h('input', {class: 'input search', type: 'search', placeholder: 'Tìm món, thức uống...',
                                'aria-label': 'Tìm món, thức uống...', autocomplete: 'off'});
      searchInput.addEventListener('input', function () { S.search = searchInput.value.trim().toLowerCase(); render(); });
    }
    var counter = isCounter();
    var clear = S.search !== ''
      ? h('button', {class: 'icon-btn clear', 'aria-label': 'Xoá', text: '✕',
                     onclick: function () { searchInput.value = ''; S.search = ''; render(); }})
      : null;
    return h('header', {class: 'header'},
      h('div', {class: 'header-top'},
        h('div', {class: 'store-name', text: S.loading ? 'Melvora' : S.storeName}),
        h('div', {class: 'pill'}, h('span', {class: 'icon', text: counter ? '🛍' : '🍽'}), ' ',
          h('span', {text: counter ? 'Mang đi' : 'Tại bàn'}))),
      h('div', {class: 'subtitle', text: counter ? 'Chọn món, quán sẽ chuẩn bị khi bạn thanh toán tại quầy' : 'Chọn món dùng chung cho cả bàn'}),
      h('div', {class: 'search-box'}, h('span', {class: 'search-icon', text: '🔍'}), searchInput, clear));
  }

  function buildTableBar() {
    if (S.tables.length === 0)
      return h('div', {class: 'table-bar'}, h('span', {class: 'table-icon', text: '🪑'}),
               h('div', {class: 'table-text'}, h('div', {class: 'tb-first', text: 'Quán chưa có danh sách bàn'}),
                 h('div', {class: 'tb-second', text: 'Vui lòng gọi nhân viên'})));
    var chosen = !!S.tableId;
    return h('div', {class: 'table-bar' + (chosen ? '' : ' warn'), onclick: function () { pickTable(); }},
      h('span', {class: 'table-icon', text: '🪑'}),
      h('div', {class: 'table-text'},
        h('div', {class: 'tb-first', text: chosen ? S.tableName : 'Bạn đang ngồi bàn nào?'}),
        h('div', {class: 'tb-second', text: chosen ? 'Món sẽ được mang tới bàn này' : 'Chọn bàn để bắt đầu gọi món'})),
      h('button', {class: chosen ? 'btn-tonal' : 'btn-warn', text: chosen ? 'Đổi bàn' : 'Chọn bàn'}));
  }

  function buildUnknownBanner() {
    return h('div', {class: 'unknown-banner'}, h('span', {class: 'icon', text: '📵'}), h('span', {text: UNKNOWN_BANNER}));
  }

  function buildCategoryRow() {
    if (S.categories.length <= 1) return h('div', {class: 'gap'});
    return h('div', {class: 'cat-row'}, S.categories.map(function (c) {
      return h('button', {class: 'cat-chip' + (c === S.selectedCategory ? ' chosen' : ''), text: c,
                          onclick: function () { S.selectedCategory = c; render(); }});
    }));
  }

  function noteDown(e) { pressPoint = {x: e.clientX, y: e.clientY}; }

  function buildProductCard(p) {
    var style = catStyle(p.category);
    var qty = qtyInCart(p.id);
    var inCart = qty >= 1;
    var hasToppings = toppingsOf(p.id).length > 0;
    var image = str(p.image_url);
    var card = h('div', {class: 'card-product' + (inCart ? ' in-cart' : '') + (image ? ' pictured' : ''),
                         style: {'--cat': style.color}, 'data-product': p.name});
    var bg = h('div', {class: 'card-bg', style: {background: 'linear-gradient(135deg,' + style.color + 'd9,' + style.color + ')'}},
               h('span', {class: 'card-icon', text: style.icon}));
    card.appendChild(bg);
    if (image) {
      var img = h('img', {class: 'card-img', src: image, alt: '', loading: 'lazy', decoding: 'async'});
      img.addEventListener('error', function () { img.remove(); card.classList.remove('pictured'); });
      card.appendChild(img);
      card.appendChild(h('div', {class: 'card-shade'}));
    }
    card.appendChild(h('div', {class: 'card-strip'}, h('div', {class: 'card-name', text: p.name}),
                       h('div', {class: 'card-price', text: money(p.sell_price)})));
    function activate() {
      if (hasToppings) openCustomizer(p);
      else quickAdd(p, pressPoint);
    }
    var controls = h('div', {class: 'card-controls'});
    if (inCart && !hasToppings)
      controls.appendChild(h('button', {class: 'round-btn', 'aria-label': 'Bớt ' + p.name, text: '−', onpointerdown: noteDown,
                                        onclick: function (e) { e.stopPropagation(); quickRemove(p.id); }}));
    if (inCart) controls.appendChild(h('span', {class: 'badge', text: 'x' + qty}));
    controls.appendChild(h('button', {class: 'round-btn', 'aria-label': 'Thêm ' + p.name, text: '+', onpointerdown: noteDown,
                                      onclick: function (e) { e.stopPropagation(); activate(); }}));
    card.appendChild(controls);
    card.addEventListener('pointerdown', noteDown);
    card.addEventListener('click', activate);
    var longPress = null;
    card.addEventListener('pointerdown', function () {
      longPress = setTimeout(function () { longPress = 'fired'; vibrate(20); openCustomizer(p); }, 550);
    });
    function cancelLong(e) {
      if (longPress === 'fired' && e && e.type === 'pointerup') { e.preventDefault(); }
      if (longPress && longPress !== 'fired') clearTimeout(longPress);
    }
    card.addEventListener('pointerup', cancelLong);
    card.addEventListener('pointerleave', cancelLong);
    card.addEventListener('click', function (e) { if (longPress === 'fired') { e.stopImmediatePropagation(); } longPress = null; }, true);
    return card;
  }

  function buildProductList() {
    var shown = S.products.filter(function (p) {
      return (S.selectedCategory === ALL || p.category === S.selectedCategory) &&
             (S.search === '' || p.name.toLowerCase().indexOf(S.search) >= 0);
    });
    var list = h('div', {class: 'product-list'});
    if (shown.length === 0) {
      list.appendChild(h('div', {class: 'empty big'}, h('div', {class: 'empty-icon', text: '🔎'}), 'Không tìm thấy món phù hợp'));
      return list;
    }
    var groups = [];
    if (S.selectedCategory === ALL && S.search === '') {
      var index = {};
      shown.forEach(function (p) {
        var c = typeof p.category === 'string' && p.category !== '' ? p.category : OTHER;
        if (!Object.prototype.hasOwnProperty.call(index, c)) { index[c] = groups.length; groups.push({name: c, items: []}); }
        groups[index[c]].items.push(p);
      });
    } else groups.push({name: null, items: shown});
    groups.forEach(function (g) {
      if (g.name !== null)
        list.appendChild(h('div', {class: 'group-head'}, h('span', {class: 'group-bar'}), h('span', {class: 'group-name', text: g.name}),
                           h('span', {class: 'group-count', text: g.items.length + ' món'})));
      else list.appendChild(h('div', {class: 'gap'}));
      list.appendChild(h('div', {class: 'grid'}, g.items.map(buildProductCard)));
    });
    list.appendChild(h('div', {class: 'gap'}));
    return list;
  }

  function layoutGrid() {
    var list = root.querySelector('.product-list');
    if (!list) return;
    var w = list.clientWidth;
    var cols = w >= 900 ? 4 : w >= 600 ? 3 : 2;
    list.style.setProperty('--cols', cols);
    list.style.setProperty('--ratio', cols >= 3 ? '1.05' : '0.9');
  }

  function openCustomizer(p) {
    var toppings = toppingsOf(p.id);
    var base = Number(p.sell_price);
    var quantity = 1;
    var counts = {};
    var note = h('textarea', {class: 'input note', maxlength: '300', rows: '2',
                              placeholder: 'Ghi chú cho món này (VD: ít đá, không đường...)',
                              'aria-label': 'Ghi chú cho món này (VD: ít đá, không đường...)'});
    function unitPrice() {
      return toppings.reduce(function (n, t) { return n + Number(t.sell_price) * (counts[t.id] || 0); }, base);
    }
    var me;
    openSheet(function (close) {
      var rows = toppings.length === 0 ? null : h('div', {class: 'toppings'},
        h('div', {class: 'section-title', text: 'CHỌN TOPPING THÊM'}),
        toppings.map(function (t) {
          var n = counts[t.id] || 0;
          return h('div', {class: 'topping-row' + (n >= 1 ? ' picked' : '')},
            h('span', {class: 'topping-name', text: t.name}),
            h('span', {class: 'topping-price', text: '+' + money(t.sell_price)}),
            n >= 1 ? h('button', {class: 'round-btn small minus', 'aria-label': 'Bớt ' + t.name, text: '−', onclick: function () {
              if (counts[t.id] <= 1) delete counts[t.id]; else counts[t.id] -= 1;
              me.redraw();
            }}) : null,
            n >= 1 ? h('span', {class: 'topping-count', text: String(n)}) : null,
            h('button', {class: 'round-btn small', 'aria-label': 'Thêm ' + t.name, text: '+', onclick: function () {
              counts[t.id] = (counts[t.id] || 0) + 1;
              me.redraw();
            }}));
        }));
      return h('div', {class: 'sheet-body'},
        h('div', {class: 'sheet-head'}, h('div', {class: 'sheet-title', text: p.name}),
          h('button', {class: 'icon-btn', 'aria-label': 'Đóng', text: '✕', onclick: function () { close(null); }})),
        h('div', {class: 'base-price', text: money(base)}),
        h('hr'),
        rows,
        note,
        h('div', {class: 'qty-row'},
          h('button', {class: 'round-btn', 'aria-label': 'Giảm', text: '−', onclick: function () { if (quantity > 1) { quantity -= 1; me.redraw(); } }}),
          h('span', {class: 'qty', text: String(quantity)}),
          h('button', {class: 'round-btn', 'aria-label': 'Tăng', text: '+', onclick: function () { quantity += 1; me.redraw(); }}),
          h('button', {class: 'btn-filled add', text: 'Thêm vào giỏ • ' + money(unitPrice() * quantity), onclick: function () {
            addCustomLine(p, toppings, counts, note.value.trim(), quantity, unitPrice());
            close(null);
            flyToCart({x: window.innerWidth * 0.65, y: window.innerHeight - 70});
          }})));
    }, false);
    me = sheet;
  }

  function buildCartBar() {
    var label = isCounter() || !S.tableName ? 'Xem giỏ hàng' : 'Giỏ hàng • ' + S.tableName;
    cartBarEl = h('button', {class: 'cart-bar' + (S.cartBump ? ' bump' : ''), onclick: openCartSheet},
      h('span', {class: 'cart-count', text: cartCount() + ' món'}),
      h('span', {class: 'cart-label', text: label}),
      h('span', {class: 'cart-total', text: money(cartTotal())}));
    return cartBarEl;
  }

  function openCartSheet() {
    var me;
    openSheet(function (close) {
      var needsTable = !isCounter() && !S.tableId;
      var tableBox = isCounter() ? null : (S.tableId
        ? h('button', {class: 'table-box', onclick: function () { pickTable().then(function () { if (me) me.redraw(); }); }},
            h('span', {text: 'Bàn: ' + S.tableName}), h('span', {class: 'change', text: 'Đổi'}))
        : h('button', {class: 'table-box warn', onclick: function () { pickTable().then(function () { if (me) me.redraw(); }); },
                       text: 'Chưa chọn bàn — bấm để chọn bàn của bạn'}));
      var lines = S.cart.map(function (l) {
        var extras = l.modifiers_json.length === 0 ? null : h('div', {class: 'line-extra',
          text: '+ ' + l.modifiers_json.map(function (m) { return m.name + ' (x' + m.quantity + ')'; }).join(', ')});
        return h('div', {class: 'line-card'},
          h('div', {class: 'line-text'}, h('div', {class: 'line-name', text: l.product_name}), extras,
            l.note ? h('div', {class: 'line-note', text: 'Ghi chú: ' + l.note}) : null,
            h('div', {class: 'line-amount', text: money(l.unit_price * l.quantity)})),
          h('div', {class: 'line-qty'},
            h('button', {class: 'round-btn small', 'aria-label': 'Bớt ' + l.product_name, text: '−', onclick: function () {
              if (l.quantity <= 1) removeLine(l.key); else l.quantity -= 1;
              render();
              if (S.cart.length === 0) close(null); else me.redraw();
            }}),
            h('span', {class: 'qty', text: String(l.quantity)}),
            h('button', {class: 'round-btn small', 'aria-label': 'Thêm ' + l.product_name, text: '+', onclick: function () {
              l.quantity += 1; render(); me.redraw();
            }})));
      });
      var sendLabel = needsTable ? 'CHỌN BÀN ĐỂ GỬI ĐƠN' : S.sendUncertain ? 'GỬI LẠI ĐƠN HÀNG' : 'XÁC NHẬN & GỬI ĐƠN HÀNG';
      return h('div', {class: 'sheet-body'},
        h('div', {class: 'sheet-head'}, h('div', {class: 'sheet-title', text: 'GIỎ HÀNG GỌI MÓN'}),
          h('button', {class: 'icon-btn', 'aria-label': 'Đóng', text: '✕', onclick: function () { close(null); }})),
        tableBox,
        S.sendUncertain ? buildUnknownBanner() : null,
        h('div', {class: 'section-title', text: 'Các món đã chọn (' + cartCount() + '):'}),
        lines,
        h('div', {class: 'total-row'}, h('span', {text: 'Tổng cộng:'}), h('span', {class: 'total', text: money(cartTotal())})),
        h('button', {class: 'btn-filled send', onclick: function () {
          if (needsTable) { pickTable().then(function () { if (me) me.redraw(); }); return; }
          close(null);
          submitOrder();
        }}, h('span', {class: 'icon', text: needsTable ? '🪑' : '➤'}), ' ', h('span', {text: sendLabel})));
    }, true);
    me = sheet;
  }

  function buildErrorState() {
    return h('div', {class: 'error-state'}, h('div', {class: 'error-icon', text: '📵'}),
             h('div', {class: 'error-text', text: S.error}),
             h('button', {class: 'btn-filled', text: 'Thử lại', onclick: function () { loadMenu(); }}));
  }

  function render() {
    if (S.trackingToken) {
      cartBarEl = null;
      root.replaceChildren(buildOrderStatusScreen());
      return;
    }
    var focused = document.activeElement === searchInput;
    var body;
    if (S.loading) body = h('div', {class: 'center'}, h('div', {class: 'spinner', role: 'progressbar'}));
    else if (S.error !== '') body = buildErrorState();
    else body = h('div', {class: 'menu'}, isCounter() ? null : buildTableBar(),
                  S.sendUncertain && S.cart.length > 0 ? buildUnknownBanner() : null,
                  buildCategoryRow(), buildProductList());
    var listScroll = root.querySelector('.product-list');
    var scrollTop = listScroll ? listScroll.scrollTop : 0;
    var parts = [buildHeader(), body];
    cartBarEl = null;
    if (S.cart.length > 0 && !S.loading) parts.push(buildCartBar());
    if (S.submitting) parts.push(h('div', {class: 'barrier'}, h('div', {class: 'spinner light', role: 'progressbar'})));
    root.replaceChildren(h('div', {class: 'page'}, parts));
    var list = root.querySelector('.product-list');
    if (list) { layoutGrid(); list.scrollTop = scrollTop; }
    if (focused) searchInput.focus();
  }

  function buildInvalidLink() {
    document.title = 'Melvora';
    root.replaceChildren(h('div', {class: 'page'}, h('div', {class: 'titlebar', text: 'Melvora'}),
      h('div', {class: 'invalid'}, h('div', {class: 'invalid-icon', text: '▦'}),
        h('div', {class: 'invalid-title', text: 'Liên kết gọi món không hợp lệ'}),
        h('div', {class: 'invalid-text', text: 'Vui lòng quét lại mã QR trên bàn hoặc tại quầy, hoặc hỏi nhân viên để được hỗ trợ.'}))));
  }

  window.addEventListener('resize', layoutGrid);

  if (!code) { buildInvalidLink(); return; }
  render();
  fetch('config.json', {cache: 'no-store'}).then(function (r) { return r.json(); }).then(function (c) {
    config = c;
    restoreSession();
    loadMenu();
  }, function () {
    S.loading = false;
    S.error = MENU_FALLBACK;
    render();
  });
})();
