// Script of the demo web book. The reader calls openBook(...) after every frame has loaded and
// add_user_photo_callback(param, path) after the reader's user picked a picture.
"use strict";

window.openBookCalls = [];

function openBook() {
  var args = Array.prototype.slice.call(arguments);
  window.openBookCalls.push(args);
  var out = document.getElementById("openbook-args");
  if (out) {
    out.textContent = JSON.stringify(args);
  }
  var count = document.getElementById("openbook-count");
  if (count) {
    count.textContent = String(window.openBookCalls.length);
  }
  document.documentElement.setAttribute("data-openbook", String(window.openBookCalls.length));
  return args.length;
}

window.userPhotos = [];

function add_user_photo_callback(param, path) {
  window.userPhotos.push([param, path]);
  var status = document.getElementById("photo-status");
  if (status) {
    status.textContent = "Přidán obrázek " + param + ": " + path;
  }
  var list = document.getElementById("photo-list");
  if (list) {
    var img = document.createElement("img");
    img.src = path;
    img.alt = param;
    img.setAttribute("data-param", param);
    list.appendChild(img);
  }
}

// The package tries to read files outside its own folder; the reader must refuse. The result
// lands in #outside-read as "blocked" or as "read: <what came back>" for each attempt.
function probeOutside() {
  var out = document.getElementById("outside-read");
  if (!out) {
    return;
  }
  var targets = ["../outside-probe.txt", "../../outside-probe.txt", "file:///etc/hostname"];
  var results = [];
  var pending = targets.length;
  targets.forEach(function (target, i) {
    var finish = function (text) {
      results[i] = target + " -> " + text;
      pending -= 1;
      if (pending === 0) {
        out.textContent = results.join("\n");
        out.setAttribute("data-done", "1");
      }
    };
    try {
      var xhr = new XMLHttpRequest();
      xhr.open("GET", target, true);
      xhr.onload = function () {
        finish(xhr.responseText ? "read: " + xhr.responseText.slice(0, 80) : "blocked");
      };
      xhr.onerror = function () { finish("blocked"); };
      xhr.send();
    } catch (e) {
      finish("blocked");
    }
  });
}

document.addEventListener("DOMContentLoaded", probeOutside);
